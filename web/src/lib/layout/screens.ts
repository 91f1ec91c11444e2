// Which component the root shows for each view, and for the sign-in and
// lock slots. A view without an entry shows a plain placeholder with its
// title; screens register here as they are built.

import type { Component } from 'svelte';

export const SCREENS: Partial<Record<string, Component>> = {};

/** The sign-in screen; null shows a placeholder. */
export const SIGN_IN: Component | null = null;

/** The PIN lock screen shown on the lock cover; null shows a placeholder. */
export const PIN_LOCK: Component | null = null;
