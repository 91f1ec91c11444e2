import { describe, expect, it } from 'vitest';
import { chosenSpec, sendOp, type Op } from './doc_screen';

// The sender as a screen sees it: what was sent, and what the core answers.
function sender(answer: boolean, busy = false) {
  const sent: unknown[][] = [];
  return {
    busy,
    error: '',
    sent,
    send: async (...args: unknown[]) => {
      sent.push(args);
      return answer;
    }
  };
}

const op: Op = {
  action: 'invoice.void',
  body: { document_id: 9, reason: 'Wrong guest' },
  label: 'Void INV-9',
  patches: [{ key: 'acct_documents', row_id: '9', values: { status: 'void' } }]
};

describe('sendOp', () => {
  it.each([
    ['an operation goes out as built', op, true, false, true, '', [[op.action, op.body, op.label, op.patches]]],
    ["the core's refusal answers false", op, false, false, false, '', [[op.action, op.body, op.label, op.patches]]],
    ["a check's complaint is shown and nothing is sent", 'Give a reason.', true, false, false, 'Give a reason.', []],
    ['nothing is sent while another change is on its way', op, true, true, false, '', []],
    ['a complaint waits too while another change is on its way', 'Give a reason.', true, true, false, '', []]
  ])('%s', async (_what, given, answer, busy, taken, error, sent) => {
    const change = sender(answer, busy);
    expect(await sendOp(change, given)).toBe(taken);
    expect(change.error).toBe(error);
    expect(change.sent).toEqual(sent);
  });
});

describe('chosenSpec', () => {
  it.each(['2102', 'local:6f1c'])('asks for the one row %s by its mirror id', (rid) => {
    expect(chosenSpec(rid)).toEqual({ where: [['_rid', '=', rid]], limit: 1 });
  });
});
