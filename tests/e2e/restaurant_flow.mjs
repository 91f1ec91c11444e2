// The program signed in to the demo desk server and showing the Restaurant
// hub's floor. With `relay`, the program reaches the server through a relay
// the test can pause.
import { openScreen } from './wakeups_flow.mjs';

export function openRestaurant({ deskArgs = [], relay = false } = {}) {
  return openScreen({ deskArgs, relay, label: 'Restaurant', view: 'restaurant', ready: '.restaurant .tile[data-table]' });
}
