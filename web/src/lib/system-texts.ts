// Every text that names the operating system lives here, so that the program
// speaks of "the system" on whatever desktop it runs and one file says so.

/** Title of the sidebar's theme switch while the theme follows the system. */
export const THEME_FOLLOWS_SYSTEM = 'Theme: follows the system';

/** Settings, appearance card: the button that follows the system's mode. */
export const SAME_AS_SYSTEM = 'Same as the system';

/** Settings, appearance card: what the system choice does. */
export const APPEARANCE_NOTE_TAIL = ' follows the light or dark mode set in the system.';

/** Settings, screen-lock card. */
export const SCREEN_LOCK_NOTE =
  'A PIN locks Dormelux on this PC when nobody is using it, and works without a connection. ' +
  'It guards the screen; anyone with your account on this system and the right tools could ' +
  'still read the data, so lock the system too.';

/** Settings, updates card: the server publishes no build for this system. */
export const NO_APP_PUBLISHED = 'No app for this system is published on this server yet.';
