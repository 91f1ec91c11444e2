import { describe, expect, it } from 'vitest';
import type { OutboxRow } from '$lib/api';
import { readOutbox, rowDetail, rowTitle, splitOutbox, stateLabel } from './changes';

const row = (id: number, state: string, extra: Partial<OutboxRow> = {}): OutboxRow => ({
  id,
  action: 'room_status',
  label: null,
  state,
  error: null,
  message: null,
  result: null,
  created_at: 0,
  updated_at: 0,
  body: {},
  op_uuid: `u${id}`,
  ...extra
});

describe('the outbox on the Changes screen', () => {
  it('splits waiting rows from refused ones, keeping list order', () => {
    const rows = [row(1, 'pending'), row(2, 'rejected'), row(3, 'sending'), row(4, 'conflict'), row(5, 'pending')];
    const { waiting, attention } = splitOutbox(rows);
    expect(waiting.map((r) => r.id)).toEqual([1, 3, 5]);
    expect(attention.map((r) => r.id)).toEqual([2, 4]);
  });

  it.each([
    ['conflict', 'Changed by someone else'],
    ['rejected', 'Not accepted'],
    ['unknown', 'Outcome unknown — check the web admin'],
    ['failed', 'failed'],
    ['constructor', 'constructor']
  ])('state %s reads %j', (state, label) => {
    expect(stateLabel(state)).toBe(label);
  });

  it.each([
    [{ label: 'Room 101 clean' }, 'Room 101 clean'],
    [{ label: null }, 'room_status'],
    [{ label: '' }, 'room_status']
  ])('a row with %j is called %j', (extra, title) => {
    expect(rowTitle(row(1, 'pending', extra))).toBe(title);
  });

  it.each([
    [{ message: 'Room is occupied', error: 'conflict' }, 'Room is occupied'],
    [{ message: null, error: 'bad_request' }, 'bad_request'],
    [{ message: null, error: null }, '']
  ])('the detail of %j is %j', (extra, detail) => {
    expect(rowDetail(row(1, 'rejected', extra))).toBe(detail);
  });

  it('a broken answer is no list; broken entries are left out', () => {
    expect(readOutbox(null)).toBeNull();
    expect(readOutbox({ rows: [] })).toBeNull();
    expect(readOutbox([row(1, 'pending'), null, { state: 'pending' }, 'x'])?.map((r) => r.id)).toEqual([1]);
    // a repeated id would break the keyed cards: the first one stands
    expect(readOutbox([row(1, 'pending'), row(2, 'rejected'), row(1, 'conflict')])?.map((r) => [r.id, r.state])).toEqual([
      [1, 'pending'],
      [2, 'rejected']
    ]);
  });
});
