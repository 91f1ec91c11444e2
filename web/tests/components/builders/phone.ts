// Rows and bootstrap for the telephone lists' component tests.
let next = 1;
const id = () => next++;

export function phoneBoot(extra: Record<string, unknown> = {}) {
  return {
    user: { id: 11, display_name: 'Maria Costa', email: 'maria@example.test', extension: '204' },
    tables: { calls: true, voicemail: true, recordings: true, contacts: true, contact_groups: true, directory: true, extensions: true },
    actions: Object.fromEntries(
      ['voicemail.read', 'voicemail.unread', 'voicemail.delete', 'contact.create', 'contact.update', 'contact.delete'].map((a) => [a, true])
    ),
    docs: { calls_report: true },
    presence_states: [
      { state: 'available', label: 'Available', colour: '#2e9d5b' },
      { state: 'busy', label: 'Busy', colour: '#d9534f' }
    ],
    ...extra
  };
}

export function call(over: Record<string, unknown> = {}) {
  const n = id();
  return { _rid: String(n), _pending: 0, id: n, from_uri: '555', to_uri: '204', status_code: 200, reason_phrase: '', start_time: '2031-01-01 09:00:00', duration: 61, ...over };
}

export function contact(over: Record<string, unknown> = {}) {
  const n = 3000 + id();
  return { _rid: String(n), _pending: 0, id: n, first_name: '', last_name: '', company: '', phone: '', mobile: '', email: '', contact_type: 'personal', contact_group: '', notes: '', favorite: 0, ...over };
}

export function colleague(over: Record<string, unknown> = {}) {
  const n = 100 + id();
  return { _rid: String(n), _pending: 0, id: n, display_name: `Colleague ${n}`, extension: String(n), email: '', designation: '', admin_status: 'active', presence_status: 'available', status_message: '', ...over };
}

export function voicemail(over: Record<string, unknown> = {}) {
  const n = 700 + id();
  return { _rid: String(n), _pending: 0, id: n, from_name: '', from_number: '555', received_at: '2031-01-01 09:00:00', duration: 12, urgent: 0, is_new: 0, folder: 'Old', ...over };
}

export function recording(over: Record<string, unknown> = {}) {
  const n = 900 + id();
  return { _rid: String(n), _pending: 0, id: n, caller: '204', callee: '555', other_party: '555', extension: '204', direction: 'outbound', recording_date: '2031-01-01 09:00:00', duration: 30, ...over };
}

export function extension(over: Record<string, unknown> = {}) {
  const n = id();
  return { _rid: String(n), _pending: 0, id: n, extension: String(200 + n), label: '', assignee_type: 'user', notes: '', status: 'active', ...over };
}
