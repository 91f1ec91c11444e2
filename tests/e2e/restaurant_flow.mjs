// The program signed in to the demo desk server and showing the Restaurant
// hub's floor. With `relay`, the program reaches the server through a relay
// the test can pause.
import { signedIn } from './screen_flow.mjs';

export function openRestaurant({ deskArgs = [], relay = false } = {}) {
  return signedIn({ deskArgs, relay, view: { label: 'Restaurant', key: 'restaurant' }, ready: '.restaurant .tile[data-table]' });
}
