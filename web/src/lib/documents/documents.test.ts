import { describe, expect, it } from 'vitest';
import { OFFLINE_TIP, addressOk, docOffered, docTips, emailArgs, recipientText, savedText } from './documents';

describe('docOffered', () => {
  it.each([
    [{ document: true }, 'document', true],
    [{ document: { title: 'Folio' } }, 'document', true],
    [{ document: 1 }, 'document', true],
    [{ document: false }, 'document', false],
    [{ document: '' }, 'document', false],
    [{ document: 0 }, 'document', false],
    [{ document: null }, 'document', false],
    [{}, 'document', false],
    [{}, 'constructor', false],
    [null, 'document', false]
  ])('%j offers %s: %s', (docs, kind, offered) => {
    expect(docOffered(docs, kind)).toBe(offered);
  });
});

describe('savedText', () => {
  it.each([
    ['/home/desk/Downloads/Wakeup register week (2).pdf', 'Saved to Downloads: Wakeup register week (2).pdf'],
    ['C:\\Users\\desk\\Downloads\\bill.pdf', 'Saved to Downloads: bill.pdf'],
    ['bill.pdf', 'Saved to Downloads: bill.pdf']
  ])('%s', (path, text) => {
    expect(savedText(path)).toBe(text);
  });
});

describe('the e-mail form', () => {
  it.each([
    ['guest@example.com', true],
    ['  guest@example.com ', true],
    ['guest@example', false],
    ['guest example@x.com', false],
    ['@example.com', false],
    ['', false]
  ])('address %j can be sent: %s', (address, ok) => {
    expect(addressOk(address)).toBe(ok);
  });

  it.each([
    ['ask', ' a@b.co ', '  ', { to: 'a@b.co', note: null }],
    ['ask', 'a@b.co', ' Late check-out ', { to: 'a@b.co', note: 'Late check-out' }],
    ['ask', 'a@b', 'x', null],
    ['customer', '', '', { to: null, note: null }],
    ['customer', 'ignored@b.co', 'Hi', { to: null, note: 'Hi' }]
  ] as const)('%s mode with %j and note %j sends %j', (mode, address, note, args) => {
    expect(emailArgs(mode, address, note)).toEqual(args);
  });

  it('says where a customer e-mail goes', () => {
    expect(recipientText('Priya Nair <priya@example.com>')).toBe(
      "It goes to Priya Nair <priya@example.com>, as a PDF from your business's mail server."
    );
    expect(recipientText('')).toBe(
      "It goes to the email address on the customer's record, as a PDF from your business's mail server."
    );
  });
});

describe('docTips', () => {
  it('names the document online and the connection offline', () => {
    expect(docTips(false, 'Folio F-1', 'folio')).toEqual({
      pdf: 'Save Folio F-1 as a PDF and open it',
      print: 'Print Folio F-1',
      email: 'Email folio'
    });
    expect(docTips(true, 'Folio F-1', 'folio')).toEqual({ pdf: OFFLINE_TIP, print: OFFLINE_TIP, email: OFFLINE_TIP });
  });
});
