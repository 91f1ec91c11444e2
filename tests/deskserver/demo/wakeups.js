// The demo's wake-up calls: the property runs on a clock of its own
// (Asia/Kolkata, never the PC's), calls exist in every status the screen
// shows, and the three actions follow the server's rules: a new call
// replaces the extension's calls still to come, a time already past at the
// property is refused rather than moved to the next day, and every status
// the screen offers Cancel for can be cancelled.
'use strict';

const { at, rejected } = require('./common');

const TIMEZONE = 'Asia/Kolkata';

const CALL_COLUMNS = ['id', 'room_id', 'extension', 'wake_date', 'wake_time', 'timezone', 'status', 'attempts', 'max_attempts', 'notes', 'preflight_result', 'escalation_note', 'escalated_at', 'acknowledged_at', 'set_by', 'set_by_user_id', 'set_by_extension', 'created_at', 'updated_at'];

const COLUMNS = { wakeup_calls: CALL_COLUMNS };

const ACTIVE = ['scheduled', 'preflight_warn', 'ringing'];
const CANCELLABLE = ['scheduled', 'preflight_warn', 'escalated', 'no_answer'];

// The property's date and HH:MM at an instant.
function zoneNow(zone, at = new Date()) {
  const parts = new Intl.DateTimeFormat('en-US', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).formatToParts(at);
  const p = (t) => parts.find((x) => x.type === t).value;
  return { date: `${p('year')}-${p('month')}-${p('day')}`, hm: `${p('hour') === '24' ? '00' : p('hour')}:${p('minute')}` };
}
function addDays(date, n) { return new Date(Date.parse(`${date}T00:00:00Z`) + n * 86400000).toISOString().slice(0, 10); }

const vocab = {
  timezone: TIMEZONE,
  labels: { scheduled: 'Scheduled', preflight_warn: 'Phone check failed', ringing: 'Ringing', confirmed: 'Answered', no_answer: 'No answer', escalated: 'Front desk alerted', cancelled: 'Cancelled' },
};

// `d` is the demo's data access (see demo.js).
function load(d, opts) {
  const scale = opts.scale;
  const today = zoneNow(TIMEZONE).date;
  const day = (n) => addDays(today, n);
  const call = (id, roomId, offset, time, status, extra = {}) => d.add('wakeup_calls', { id, room_id: roomId, extension: roomId ? `2${roomId}` : extra.extension, wake_date: day(offset), wake_time: time, timezone: TIMEZONE, status, attempts: 0, max_attempts: 3, set_by: 'operator', set_by_user_id: 11, created_at: at(-1, '21:00'), updated_at: at(-1, '21:00'), ...extra });
  call(1000, 102, 1, '06:30:00', 'scheduled', { notes: 'Early flight to Zürich' });
  call(1001, 201, 1, '07:15:00', 'scheduled', { set_by: 'self', set_by_user_id: null });
  call(1002, 305, 0, '07:00:00', 'escalated', { attempts: 3, escalation_note: 'No answer after three calls', escalated_at: at(0, '07:09') });
  call(1003, 104, 0, '06:45:00', 'confirmed', { attempts: 1 });
  call(1004, 203, 1, '05:45:00', 'preflight_warn', { preflight_result: 'phone unplugged', notes: 'Réveil en douceur, s’il vous plaît' });
  call(1005, 204, 0, '23:55:00', 'ringing', { attempts: 1, set_by_extension: '204' });
  call(1006, 301, -1, '08:00:00', 'no_answer', { attempts: 3 });
  call(1007, 101, -1, '06:00:00', 'escalated', { attempts: 3, escalation_note: 'Guest had already left', escalated_at: at(-1, '06:10'), acknowledged_at: at(-1, '06:20') });
  call(1008, null, 2, '09:30:00', 'scheduled', { extension: '310', set_by: 'pms', set_by_user_id: null });
  call(1009, 105, 0, '06:15:00', 'cancelled');
  // Last month's unanswered call: history, kept out of "Needs attention".
  call(1010, 302, -40, '07:30:00', 'escalated', { attempts: 3, escalation_note: 'No answer', escalated_at: at(-40, '07:40') });
  // --demo-scale: more history, in every status, for benchmarks.
  const statuses = ['confirmed', 'scheduled', 'no_answer', 'cancelled', 'preflight_warn'];
  for (let i = 0; i < (scale - 1) * 40; i++) {
    const status = statuses[i % statuses.length];
    const offset = status === 'scheduled' || status === 'preflight_warn' ? 1 + (i % 5) : -1 - (i % 30);
    call(20000 + i, null, offset, `0${5 + (i % 4)}:${String((i * 7) % 60).padStart(2, '0')}:00`, status, { extension: String(4000 + (i % 900)) });
  }
}

const handlers = {
  'wakeup.set'(d, b, ids) {
    const extension = String(b.extension ?? '').trim();
    if (!/^\d{2,10}$/.test(extension)) return rejected('Give the extension as 2 to 10 digits.');
    if (!/^\d{2}:\d{2}$/.test(b.time || '') || !/^\d{4}-\d{2}-\d{2}$/.test(b.date || '')) return rejected('Give the time as HH:MM and the date as YYYY-MM-DD.');
    const now = zoneNow(TIMEZONE);
    if (b.date < now.date || (b.date === now.date && b.time <= now.hm)) return rejected(`It is already past ${b.time} on ${b.date} at the property, so this call was not set.`, 'too_late');
    const room = d.all('hotel_rooms').find((r) => String(r.extension) === extension);
    for (const c of d.all('wakeup_calls')) {
      if (c.extension === extension && ACTIVE.includes(c.status)) d.put('wakeup_calls', { ...c, status: 'cancelled', updated_at: d.now() });
    }
    d.put('wakeup_calls', { id: d.nextId(ids, b.ref), room_id: room ? room.id : null, extension, wake_date: b.date, wake_time: `${b.time}:00`, timezone: TIMEZONE, status: 'scheduled', attempts: 0, max_attempts: 3, set_by: 'operator', set_by_user_id: d.user, created_at: d.now(), updated_at: d.now() });
  },
  'wakeup.cancel'(d, b) {
    const c = d.find('wakeup_calls', d.idOf(b.id));
    if (!c) return rejected('That wake-up call no longer exists.', 'not_found');
    if (c.status === 'cancelled') return rejected('This call is already cancelled.', 'conflict');
    if (!CANCELLABLE.includes(c.status)) return rejected(`A call that is ${vocab.labels[c.status] || c.status} can no longer be cancelled.`, 'conflict');
    d.put('wakeup_calls', { ...c, status: 'cancelled', updated_at: d.now() });
  },
  'wakeup.ack'(d, b) {
    const c = d.find('wakeup_calls', d.idOf(b.id));
    if (!c) return rejected('That wake-up call no longer exists.', 'not_found');
    d.put('wakeup_calls', { ...c, acknowledged_at: d.now(), updated_at: d.now() });
  },
};

const actions = { 'wakeup.set': true, 'wakeup.cancel': true, 'wakeup.ack': true };

function bootstrap() { return { vocab: { wakeup: vocab } }; }

module.exports = { COLUMNS, bootstrap, TIMEZONE, vocab, load, handlers, actions, zoneNow };
