// The telephone's list screens by view.
import type { Component } from 'svelte';
import Calls from './Calls.svelte';
import Colleagues from './Colleagues.svelte';
import Contacts from './Contacts.svelte';
import Extensions from './Extensions.svelte';
import Recordings from './Recordings.svelte';
import Voicemail from './Voicemail.svelte';

export const PHONE_SCREENS: Record<string, Component> = {
  calls: Calls,
  voicemail: Voicemail,
  recordings: Recordings,
  contacts: Contacts,
  directory: Colleagues,
  extensions: Extensions
};
