// The demo's telephone lists, seen from Maria Costa's extension 204: the call
// history in both directions with missed and long calls, the address book
// with its groups and favourites, voicemail (new and heard) and call
// recordings whose audio the server serves, and the telephone server's
// extensions. Colleagues are the `directory` rows the restaurant area adds;
// presence.set changes the signed-in user's own row.
'use strict';

const { at, rejected } = require('./common');

const CONTACT_FIELDS = ['first_name', 'last_name', 'company', 'title', 'phone', 'mobile', 'email', 'website', 'address', 'city', 'state', 'zip', 'country', 'tax_ref'];
const CONTACT_EXTRA = ['contact_type', 'contact_group', 'notes', 'favorite'];

const COLUMNS = {
  calls: ['id', 'from_uri', 'to_uri', 'status_code', 'reason_phrase', 'start_time', 'duration'],
  contacts: ['id', ...CONTACT_FIELDS, ...CONTACT_EXTRA],
  contact_groups: ['id', 'group_name'],
  voicemail: ['id', 'from_name', 'from_number', 'received_at', 'duration', 'urgent', 'is_new', 'folder'],
  recordings: ['id', 'caller', 'callee', 'other_party', 'extension', 'direction', 'recording_date', 'duration'],
  extensions: ['id', 'extension', 'label', 'assignee_type', 'notes', 'status'],
};

// The one signed-in user of the demo (see demo.js).
const OWN_ID = 11;

function load(d, opts) {
  const scale = opts.scale || 1;

  // Colleagues beyond the restaurant's: one on a break, one who has left
  // (never shown as a colleague).
  d.add('directory', { id: 15, display_name: 'Inês Alves', email: 'ines@aurora.test', extension: '230', designation: 'Reservations', admin_status: 'active', presence_status: 'away', status_message: 'Back at 14:00' });
  d.add('directory', { id: 16, display_name: 'Raj Patel', email: 'raj+night@aurora.test', extension: '231', designation: 'Night auditor', admin_status: 'active', presence_status: 'on_break', status_message: '' });
  d.add('directory', { id: 17, display_name: 'Viktor Hale', email: 'viktor@aurora.test', extension: '232', designation: 'Former concierge', admin_status: 'disabled', presence_status: 'available', status_message: '' });

  const group = (id, name) => d.add('contact_groups', { id, group_name: name });
  group(3101, 'Guests');
  group(3102, 'Suppliers');
  group(3103, 'Travel agents');
  const contact = (id, o) => d.add('contacts', { id, contact_type: 'personal', contact_group: '', notes: '', favorite: 0, ...o });
  // Twelve-digit numbers: callers often arrive with the country code only.
  contact(3001, { first_name: 'Priya', last_name: 'Nair', phone: '+91 98200 11223', email: 'priya.nair@example.test', contact_group: 'Guests', favorite: 1, city: 'Mumbai', country: 'IN' });
  contact(3002, { first_name: 'Oliver', last_name: 'Brown', mobile: '+44 7700 900202', email: 'oliver@example.test', contact_group: 'Guests' });
  contact(3003, { company: 'Nordic Linen AB', phone: '+46 8 123 456 78', email: 'orders@nordiclinen.test', contact_type: 'business', contact_group: 'Suppliers', favorite: 1 });
  contact(3004, { first_name: 'Jonas', last_name: 'Weber', company: 'Weber Reisen', title: 'Group bookings', phone: '+49 30 1234 5678', mobile: '+49 151 2345 6789', email: 'jonas@weber-reisen.test', contact_type: 'business', contact_group: 'Travel agents', favorite: 1 });
  contact(3005, { first_name: 'Luca', last_name: 'Moretti', mobile: '+39 347 123 4567', contact_group: 'Guests' });
  contact(3006, { first_name: 'Hana', last_name: 'Sato', phone: '+81 90 1234 5678', email: 'hana@example.test' });
  contact(3007, { company: 'Fresh Market Supplies', phone: '+44 20 7946 0958', contact_type: 'business', contact_group: 'Suppliers', notes: 'Deliveries before 7:00' });
  // The bar's old line: its number is now Zoë's extension, so her name wins.
  contact(3008, { first_name: 'Bar', last_name: 'Phone (old)', phone: '212' });
  // --demo-scale: an address book of thousands for the phone book's lookups.
  const GROUPS = ['Guests', 'Suppliers', 'Travel agents', ''];
  for (let i = 0; i < (scale - 1) * 500; i++) {
    contact(70000 + i, { first_name: `Guest${i}`, last_name: `Family${i % 97}`, mobile: `+44 7700 ${String(100000 + i).padStart(6, '0')}`, contact_group: GROUPS[i % 4], favorite: i % 9 === 0 ? 1 : 0 });
  }

  const call = (id, from, to, status, seconds, when, reason = '') => d.add('calls', { id, from_uri: from, to_uri: to, status_code: status, reason_phrase: reason, start_time: when, duration: seconds });
  call(4001, '919820011223', '204', 200, 61, at(0, '09:12'));
  call(4002, '204', '211', 200, 3600, at(-1, '16:05'));
  call(4003, '447700900202', '204', 486, 0, at(0, '08:40'), 'Busy Here');
  call(4004, '204', '493098765432', 487, 0, at(0, '10:02'), 'Request Terminated');
  call(4005, '212', '204', 200, 45, at(-1, '12:30'));
  call(4006, '211', '220', 200, 120, at(-2, '19:45'));
  call(4007, '5551223', '204', 480, 0, at(-2, '07:55'), 'Temporarily Unavailable');
  call(4008, '393471234567', '204', 200, 5400, at(-3, '15:00'));
  call(4009, '204', '46812345678', 200, 754, at(-4, '11:20'));
  call(4010, '4930777888', '204', 487, 0, at(-40, '18:10'), 'Request Terminated');
  // --demo-scale: a long history for benchmarks.
  for (let i = 0; i < (scale - 1) * 400; i++) {
    const outgoing = i % 3 === 0;
    const other = String(4900000000 + i * 37);
    const answered = i % 5 !== 0;
    call(60000 + i, outgoing ? '204' : other, outgoing ? other : '204', answered ? 200 : 487, answered ? 30 + (i % 900) : 0, at(-1 - (i % 60), `${String(8 + (i % 10)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`), answered ? '' : 'Request Terminated');
  }

  const voicemail = (id, o) => d.add('voicemail', { id, urgent: 0, is_new: 0, folder: 'Old', ...o });
  voicemail(701, { from_name: 'Amelia Hart', from_number: '+44 7700 900101', received_at: at(0, '07:48'), duration: 34, urgent: 1, is_new: 1, folder: 'INBOX' });
  voicemail(702, { from_name: '', from_number: '919820011223', received_at: at(0, '09:30'), duration: 18, is_new: 1, folder: 'INBOX' });
  voicemail(703, { from_name: 'Jonas Weber', from_number: '+49 151 2345 6789', received_at: at(-1, '17:02'), duration: 75 });
  voicemail(704, { from_name: '', from_number: '4930777888', received_at: at(-6, '20:15'), duration: 9 });
  for (let i = 0; i < (scale - 1) * 60; i++) {
    voicemail(61000 + i, { from_name: '', from_number: String(4900000000 + i * 37), received_at: at(-2 - (i % 30), '10:00'), duration: 5 + (i % 100), is_new: i % 4 === 0 ? 1 : 0, folder: i % 4 === 0 ? 'INBOX' : 'Old' });
  }

  const recording = (id, o) => d.add('recordings', { id, extension: '204', ...o });
  recording(901, { caller: '919820011223', callee: '204', other_party: '919820011223', direction: 'inbound', recording_date: at(0, '09:12'), duration: 61 });
  recording(902, { caller: '204', callee: '211', other_party: '211', direction: 'outbound', recording_date: at(-1, '16:05'), duration: 3600 });
  recording(903, { caller: '211', callee: '220', other_party: '', extension: '211', direction: 'internal', recording_date: at(-2, '19:45'), duration: 120 });
  recording(904, { caller: '204', callee: '46812345678', other_party: '46812345678', direction: 'outbound', recording_date: at(-4, '11:20'), duration: 754 });
  for (let i = 0; i < (scale - 1) * 100; i++) {
    recording(62000 + i, { caller: '204', callee: String(4900000000 + i * 37), other_party: String(4900000000 + i * 37), direction: 'outbound', recording_date: at(-1 - (i % 60), '12:00'), duration: 30 + i });
  }

  const extension = (id, number, label, type, status, notes = '') => d.add('extensions', { id, extension: number, label, assignee_type: type, notes, status });
  extension(801, '204', 'Maria Costa', 'user', 'active');
  extension(802, '211', 'Tomás Ortega', 'user', 'active');
  extension(803, '212', 'Zoë Dubois', 'user', 'active');
  extension(804, '220', 'Kitchen pass', 'user', 'active');
  extension(805, '300', 'Reception', 'ring_group', 'active', 'Rings 204, 211 and 230');
  extension(806, '400', 'Main mailbox', 'voicemail_box', 'reserved');
  extension(807, '500', 'Wake-up service', 'ivr_menu', 'active');
  extension(808, '999', 'Old fax', 'fax_line', 'inactive', 'Disconnected last year');
  extension(809, '240', '', 'room_phone', 'reserved');
}

function contactFields(fields) {
  const out = {};
  if (!fields || typeof fields !== 'object') return out;
  for (const c of [...CONTACT_FIELDS, ...CONTACT_EXTRA]) {
    if (!(c in fields)) continue;
    out[c] = c === 'favorite' ? (Number(fields.favorite) ? 1 : 0) : String(fields[c] ?? '');
  }
  return out;
}
// Like the page: a contact needs a first name or a company.
function named(c) { return String(c.first_name || '').trim() || String(c.company || '').trim(); }

function voicemailOf(d, b) { return d.find('voicemail', d.idOf(b.id)); }
const GONE = 'That voicemail message is no longer on the server.';

// The presence states colleagues can be in, as the bootstrap lists them.
const PRESENCE_STATES = [
  { state: 'available', label: 'Available', colour: '#2e9d5b' }, { state: 'busy', label: 'Busy', colour: '#d9534f' },
  { state: 'away', label: 'Away', colour: '#f0ad4e' }, { state: 'on_break', label: 'On a break', colour: '#8e7cc3' },
];

// What an extension serves (`assignee_type`), with its words.
const EXTENSION_KINDS = [
  { key: 'user', label: 'A person' }, { key: 'ring_group', label: 'Ring group' }, { key: 'voicemail_box', label: 'Voicemail box' },
  { key: 'ivr_menu', label: 'Voice menu (IVR)' }, { key: 'fax_line', label: 'Fax line' }, { key: 'room_phone', label: 'Room phone' },
];

const handlers = {
  'voicemail.read'(d, b) {
    const v = voicemailOf(d, b);
    if (!v) return rejected(GONE, 'not_found');
    d.put('voicemail', { ...v, is_new: 0, folder: 'Old' });
  },
  'voicemail.unread'(d, b) {
    const v = voicemailOf(d, b);
    if (!v) return rejected(GONE, 'not_found');
    d.put('voicemail', { ...v, is_new: 1, folder: 'INBOX' });
  },
  'voicemail.delete'(d, b) {
    const v = voicemailOf(d, b);
    if (!v) return rejected(GONE, 'not_found');
    d.remove('voicemail', v.id);
  },
  'contact.create'(d, b, ids) {
    const fields = contactFields(b.fields);
    if (!named(fields)) return rejected('Give the contact a name or a company.');
    d.put('contacts', { contact_type: 'personal', contact_group: '', notes: '', favorite: 0, ...fields, id: d.nextId(ids, b.ref) });
  },
  'contact.update'(d, b) {
    const c = d.find('contacts', d.idOf(b.id));
    if (!c) return rejected('That contact no longer exists.', 'not_found');
    const next = { ...c, ...contactFields(b.fields) };
    if (!named(next)) return rejected('Give the contact a name or a company.');
    d.put('contacts', next);
  },
  'contact.delete'(d, b) {
    const c = d.find('contacts', d.idOf(b.id));
    if (!c) return rejected('That contact no longer exists.', 'not_found');
    d.remove('contacts', c.id);
  },
  'presence.set'(d, b) {
    const state = String(b.state ?? '');
    if (!PRESENCE_STATES.some((p) => p.state === state)) return rejected(`The server has no status "${state}".`);
    const me = d.find('directory', OWN_ID);
    if (!me) return rejected('Your colleague entry is missing on the server.', 'not_found');
    d.put('directory', { ...me, presence_status: state, status_message: typeof b.message === 'string' ? b.message.slice(0, 140) : (me.status_message ?? '') });
  },
};

const actions = { 'voicemail.read': true, 'voicemail.unread': true, 'voicemail.delete': true, 'contact.create': true, 'contact.update': true, 'contact.delete': true, 'presence.set': true };

// A spoken-message stand-in as long as its row says (a voicemail of 18 s
// plays for 18 s): two tones a message apart, so every file differs, in
// 8-bit telephone-quality samples (8 kB a second, so an hour's recording
// stays under 30 MB). One second of each tone is made and copied along.
function wav(seed, seconds) {
  const rate = 8000;
  const n = rate * Math.max(1, Math.round(Number(seconds) || 1));
  const buf = Buffer.alloc(44 + n);
  buf.write('RIFF', 0); buf.writeUInt32LE(36 + n, 4); buf.write('WAVE', 8); buf.write('fmt ', 12);
  buf.writeUInt32LE(16, 16); buf.writeUInt16LE(1, 20); buf.writeUInt16LE(1, 22); buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate, 28); buf.writeUInt16LE(1, 32); buf.writeUInt16LE(8, 34); buf.write('data', 36); buf.writeUInt32LE(n, 40);
  const f1 = 300 + (seed % 11) * 40;
  const tone = (f) => Buffer.from(Array.from({ length: rate }, (_, i) => 128 + Math.round(Math.sin((2 * Math.PI * f * i) / rate) * 40)));
  const first = tone(f1), second = tone(f1 * 1.25);
  for (let at = 0; at < n; at += rate) (at < n / 2 ? first : second).copy(buf, 44 + at, 0, Math.min(rate, n - at));
  // A short fade at the end, so playback does not stop on a click.
  for (let i = Math.max(0, n - 800); i < n; i++) buf[44 + i] = 128 + Math.round((buf[44 + i] - 128) * ((n - i) / 800));
  return buf;
}

function rowOf(d, key, id) {
  try { return d.find(key, id); } catch { return null; }
}

// The audio of a voicemail or recording the demo lists; a message that is
// not (or no longer) listed has none.
function media(store, kind, id, d) {
  if (kind !== 'voicemail' && kind !== 'recording') return null;
  const row = rowOf(d, kind === 'voicemail' ? 'voicemail' : 'recordings', id);
  if (!row) return { missing: true };
  return { bytes: wav(kind === 'voicemail' ? id : id + 5, row.duration), type: 'audio/wav' };
}

function bootstrap() { return { vocab: { phone: { extension_kinds: EXTENSION_KINDS } } }; }

module.exports = { COLUMNS, load, handlers, actions, media, bootstrap, CONTACT_FIELDS, PRESENCE_STATES };
