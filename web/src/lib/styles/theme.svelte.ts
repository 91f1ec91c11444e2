// The theme preference: the user's choice kept in local storage under the
// same key the page shell's pre-paint script reads, applied to the root's
// data-theme and to the window frame. The pre-paint script has already set
// the attribute by the same rule, so the first apply changes nothing visible.

import { setWindowTheme } from '$lib/shell';

export type ThemePref = 'system' | 'light' | 'dark';

export const THEME_KEY = 'dormelux.theme';

function storedPref(): ThemePref {
  try {
    const v = localStorage.getItem(THEME_KEY);
    return v === 'light' || v === 'dark' ? v : 'system';
  } catch {
    return 'system';
  }
}

function darkQuery(): MediaQueryList | null {
  try {
    return typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
  } catch {
    return null;
  }
}

const ORDER: ThemePref[] = ['system', 'light', 'dark'];

class ThemeStore {
  pref = $state<ThemePref>(storedPref());
  systemDark = $state(false);
  resolved = $derived<'light' | 'dark'>(
    this.pref === 'system' ? (this.systemDark ? 'dark' : 'light') : this.pref
  );

  constructor() {
    const q = darkQuery();
    this.systemDark = q?.matches ?? false;
    q?.addEventListener?.('change', (e) => {
      this.systemDark = e.matches;
      this.apply();
    });
    this.apply();
  }

  set(value: ThemePref): void {
    this.pref = value;
    try {
      localStorage.setItem(THEME_KEY, value);
    } catch {
      // The choice still holds for this run.
    }
    this.apply();
  }

  cycle(): void {
    this.set(ORDER[(ORDER.indexOf(this.pref) + 1) % ORDER.length]);
  }

  apply(): void {
    if (typeof document !== 'undefined') document.documentElement.setAttribute('data-theme', this.resolved);
    setWindowTheme(this.pref === 'system' ? null : this.pref).catch(() => {});
  }
}

export const theme = new ThemeStore();
