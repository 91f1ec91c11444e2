// The program signed in to the demo desk server and showing the Wake-up calls
// screen, which the wake-up call and document flows start from. With `relay`,
// the program reaches the server through a relay the test can pause, to take
// the server away.
import { signedIn } from './screen_flow.mjs';
export { mirrorRows, serverRows } from './screen_flow.mjs';

// In a hotel the wake-up calls are a tab of the Front desk.
export function openWakeups({ deskArgs = [], relay = false } = {}) {
  return signedIn({ deskArgs, relay, view: { label: 'Front desk', key: 'frontdesk' }, tab: 'Wake-up calls', ready: '.wakeups table tbody tr[data-rid]' });
}
