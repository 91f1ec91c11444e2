// The named entry to the order screen: other screens (the restaurant hub,
// the kitchen display) open an order through it, by the order's `_rid`.
import { appStore } from '$lib/stores/app.svelte';

export const ORDER_VIEW = 'order';

export function openOrder(rid: string): void {
  appStore.go(ORDER_VIEW, rid);
}

// The end-to-end tests open an order the way the hub does, without the hub.
if (typeof window !== 'undefined') (window as unknown as { __dormeluxOpenOrder?: typeof openOrder }).__dormeluxOpenOrder = openOrder;
