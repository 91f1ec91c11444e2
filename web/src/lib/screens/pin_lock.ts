// The PIN lock screen's rules: what a PIN field keeps, what a failed unlock
// means, and the line about changes still being sent.

export const MAX_PIN = 8;
export const MIN_PIN = 4;

/** Keeps ASCII digits only (no other script's digits), at most `max`. */
export function digitsOnly(text: string, max = MAX_PIN): string {
  return String(text ?? '')
    .replace(/[^0-9]/g, '')
    .slice(0, max);
}

export type UnlockRefusal = { tooMany: true } | { tooMany: false; text: string };

/** Reads a failed `pin_unlock`'s text. */
export function readUnlockError(text: string): UnlockRefusal {
  if (text === 'too_many') return { tooMany: true };
  if (text.startsWith('wrong:')) {
    const left = text.slice('wrong:'.length);
    if (/^[0-9]+$/.test(left)) {
      const n = Number(left);
      return {
        tooMany: false,
        text: `That PIN is not right. ${n} ${n === 1 ? 'try' : 'tries'} left, then your password is needed.`
      };
    }
  }
  return { tooMany: false, text };
}

/** The muted line while changes wait; empty when none do. */
export function pendingLine(pending: number): string {
  const n = Number(pending) || 0;
  if (n <= 0) return '';
  return `${n} change${n === 1 ? ' is' : 's are'} still being sent in the background.`;
}
