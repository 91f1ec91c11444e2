import { describe, expect, it } from 'vitest';
import { changedFields, contactError, contactLine, contactName, createOp, deleteOp, updateOp, NAME_NEEDED } from './contacts';

const server = { _rid: '3004', id: 3004, first_name: 'Jonas', last_name: 'Weber', company: 'Weber Reisen', phone: '+49 30 1', favorite: 1, notes: null };
const local = { _rid: 'local:7f', id: null, company: 'Harbour Taxis', favorite: 0 };

describe('the contact form', () => {
  it.each([
    [{ last_name: 'Weber' }, NAME_NEEDED],
    [{ first_name: '  ', company: ' ' }, NAME_NEEDED],
    [{ company: 'Nordic Linen AB' }, ''],
    [{ first_name: 'Ana' }, '']
  ])('%o is %s', (draft, error) => {
    expect(contactError(draft)).toBe(error);
  });

  it.each([
    [{ first_name: 'Jonas', last_name: 'Weber', company: 'X' }, 'Jonas Weber'],
    [{ last_name: 'Weber' }, 'Weber'],
    [{ company: 'Nordic Linen AB' }, 'Nordic Linen AB'],
    [{}, 'Unnamed']
  ])('%o is named %s', (c, name) => {
    expect(contactName(c)).toBe(name);
  });

  it('shows the company under a person only', () => {
    expect(contactLine({ first_name: 'Jonas', title: 'Group bookings', company: 'Weber Reisen' })).toBe('Group bookings · Weber Reisen');
    expect(contactLine({ company: 'Nordic Linen AB' })).toBe('');
  });
});

describe('changedFields', () => {
  it.each([
    ['nothing changed, a missing value equal to empty text', { ...server, notes: '' }, {}],
    ['a changed field and a cleared one', { ...server, phone: '', email: 'j@w.test' }, { phone: '', email: 'j@w.test' }],
    ['the favourite as 0 or 1', { ...server, favorite: false }, { favorite: 0 }],
    ['a favourite given as text', { ...server, favorite: '1' }, {}]
  ])('%s', (_, draft, fields) => {
    expect(changedFields(draft, server)).toEqual(fields);
  });

  it('of a new contact holds every value set', () => {
    expect(changedFields({ company: 'Harbour Taxis', contact_type: 'business', contact_group: '', favorite: 1 }, null)).toEqual({ company: 'Harbour Taxis', contact_type: 'business', favorite: 1 });
  });
});

describe('the changes sent', () => {
  it('an unchanged contact sends nothing', () => {
    expect(updateOp({ ...server }, server)).toBeNull();
  });

  it('an edit of a server contact names its id and carries its base row', () => {
    const op = updateOp({ ...server, email: 'j@w.test' }, server)!;
    expect(op.body).toEqual({ id: 3004, fields: { email: 'j@w.test' } });
    expect(op.options.baseRows).toEqual([['contacts', '3004']]);
    expect(op.options.patches).toEqual([{ key: 'contacts', row_id: '3004', values: { email: 'j@w.test' } }]);
    expect(op.options.label).toBe('Edit contact Jonas Weber');
  });

  it('an edit of a contact made on this PC names it by reference, without base rows', () => {
    const op = updateOp({ ...local, email: 'b@t.test' }, local)!;
    expect(op.body).toEqual({ id: '@ref:local:7f', fields: { email: 'b@t.test' } });
    expect(op.options.baseRows).toEqual([]);
  });

  it('a new contact carries its reference in the body and the patch', () => {
    const op = createOp({ company: 'Harbour Taxis', contact_type: 'personal', favorite: 0 }, 'local:1');
    expect(op.body).toEqual({ ref: 'local:1', fields: { company: 'Harbour Taxis', contact_type: 'personal' } });
    expect(op.options.patches).toEqual([{ key: 'contacts', row_id: 'local:1', values: { company: 'Harbour Taxis', contact_type: 'personal', id: null } }]);
    expect(op.options.label).toBe('New contact Harbour Taxis');
  });

  it.each([
    [server, 3004],
    [local, '@ref:local:7f']
  ])('a delete names %o as %s', (c, id) => {
    const op = deleteOp(c);
    expect(op.body).toEqual({ id });
    expect(op.options.patches).toEqual([{ key: 'contacts', row_id: String(c._rid), delete: true }]);
  });
});
