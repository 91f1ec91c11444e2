// Which component the root shows for each view, and for the sign-in and
// lock slots. A view without an entry shows a plain placeholder with its
// title; screens register here as they are built.

import type { Component } from 'svelte';
import Accounting from '$lib/screens/accounting/Accounting.svelte';
import Changes from '$lib/screens/Changes.svelte';
import FrontDesk from '$lib/screens/frontdesk/FrontDesk.svelte';
import Home from '$lib/screens/home/Home.svelte';
import Meetings from '$lib/screens/meetings/Meetings.svelte';
import PinLock from '$lib/screens/PinLock.svelte';
import Restaurant from '$lib/screens/restaurant/Restaurant.svelte';
import Settings from '$lib/screens/Settings.svelte';
import SignIn from '$lib/screens/SignIn.svelte';
import Stock from '$lib/screens/stock/Stock.svelte';
import TvDisplays from '$lib/screens/tv/TvDisplays.svelte';
import Tills from '$lib/tills/Tills.svelte';
import WakeupCalls from '$lib/wakeups/WakeupCalls.svelte';
import OrderView from '$lib/screens/restaurant/OrderView.svelte';
import { PHONE_SCREENS } from '$lib/screens/phone/screens';

export const SCREENS: Partial<Record<string, Component>> = {
  accounting: Accounting,
  changes: Changes,
  frontdesk: FrontDesk,
  home: Home,
  meetings: Meetings,
  order: OrderView,
  restaurant: Restaurant,
  settings: Settings,
  stock: Stock,
  tills: Tills,
  tv: TvDisplays,
  wakeups: WakeupCalls,
  ...PHONE_SCREENS
};

/** The sign-in screen; null shows a placeholder. */
export const SIGN_IN: Component | null = SignIn;

/** The PIN lock screen shown on the lock cover; null shows a placeholder. */
export const PIN_LOCK: Component | null = PinLock;
