import { describe, expect, it } from 'vitest';
import { mailboxCutNote, newTabRows, recordingName, voicemailOp, voicemailSpec } from './voicemail';

describe('voicemail changes', () => {
  it.each([
    ['read', { is_new: 0, folder: 'Old' }, 'Voicemail from Amelia Hart: mark read'],
    ['unread', { is_new: 1, folder: 'INBOX' }, 'Voicemail from Amelia Hart: mark unread']
  ] as const)('voicemail %s', (which, values, label) => {
    const op = voicemailOp({ id: 701, from_name: 'Amelia Hart' }, which);
    expect(op).toEqual({ action: `voicemail.${which}`, body: { id: 701 }, options: { label, patches: [{ key: 'voicemail', row_id: '701', values }] } });
  });

  it('a delete is named by the number when there is no name', () => {
    const op = voicemailOp({ id: 704, from_name: '', from_number: '4930777888' }, 'delete');
    expect(op.options).toEqual({ label: 'Voicemail from 4930777888: delete', patches: [{ key: 'voicemail', row_id: '704', delete: true }] });
  });
});

describe('the mailbox list', () => {
  it.each([
    ['all', undefined],
    ['new', [['is_new', '=', 1]]]
  ] as const)('the %s tab', (tab, where) => {
    expect(voicemailSpec(tab)).toEqual({ ...(where ? { where } : {}), order: [['received_at', 'desc']], limit: 1000 });
  });

  it('says when the mailbox holds more than the list reads', () => {
    expect(mailboxCutNote(1000, 1204)).toBe('Showing the newest 1,000 of 1,204 messages.');
    expect(mailboxCutNote(4, 4)).toBe('');
  });
});

describe('recording names', () => {
  const names = (n: unknown) => (n === '212' ? 'Zoë Dubois' : '');
  it.each([
    [{ other_party: '212', caller: '212', callee: '204' }, 'Zoë Dubois'],
    [{ other_party: '555', caller: '204', callee: '555' }, '555'],
    [{ other_party: '', caller: '211', callee: '220' }, '211 → 220']
  ])('%o is named %s', (r, name) => {
    expect(recordingName(r, names)).toBe(name);
  });
});

describe('the New tab while a message plays', () => {
  const vm = (id: number, received_at: unknown, is_new = 1) => ({ id, _rid: String(id), received_at, is_new, folder: is_new ? 'INBOX' : 'Old' });
  it('keeps a played message, heard by now, in its place among the new ones', () => {
    const played = vm(702, '2026-12-17 09:30:00');
    const rows = [vm(791, '2026-12-17 11:00:00'), vm(701, '2026-12-17 07:48:00')];
    expect(newTabRows(rows, [played]).map((r) => [r.id, r.is_new])).toEqual([[791, 1], [702, 0], [701, 1]]);
  });
  it('orders Unix seconds and server texts alike, and adds nothing twice', () => {
    const rows = [vm(1, 1_800_000_000), vm(3, '2000-01-01 00:00:00')];
    expect(newTabRows(rows, [vm(2, 1_700_000_000), vm(1, 1_800_000_000)]).map((r) => r.id)).toEqual([1, 2, 3]);
  });
  it('without a played message is the list as it is', () => {
    const rows = [vm(1, 5)];
    expect(newTabRows(rows, [])).toBe(rows);
  });
});
