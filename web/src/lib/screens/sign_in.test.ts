import { describe, expect, it } from 'vitest';
import {
  CERT_UNREADABLE,
  WORKSPACE_UNREADABLE,
  answerQuestion,
  fingerprintPairs,
  insecureAddress,
  readLoginError,
  workspaceLabel
} from './sign_in';

const FP = 'ab'.repeat(32);

describe('reading a refused sign-in', () => {
  it.each([
    ['a host name', `untrusted_cert:desk.example:${FP}`, 'desk.example'],
    ['an IPv4 address', `untrusted_cert:10.0.0.5:${FP}`, '10.0.0.5'],
    ['an IPv6 address, colons and all', `untrusted_cert:fe80::1:2:${FP}`, 'fe80::1:2'],
    ['the loopback IPv6 address', `untrusted_cert:::1:${FP}`, '::1']
  ])('the certificate question for %s', (_what, text, host) => {
    expect(readLoginError(text)).toEqual({ kind: 'cert', cert: { host, fingerprint: FP } });
  });

  it.each([
    ['too short', `untrusted_cert:desk.example:${FP.slice(2)}`],
    ['too long', `untrusted_cert:desk.example:${FP}ab`],
    ['not hexadecimal', `untrusted_cert:desk.example:${'zz'.repeat(32)}`],
    ['no fingerprint at all', 'untrusted_cert:desk.example'],
    ['no host', `untrusted_cert::${FP}`],
    ['nothing after the prefix', 'untrusted_cert:']
  ])('an unreadable certificate answer (%s) is an error, not a question', (_what, text) => {
    expect(readLoginError(text)).toEqual({ kind: 'error', text: CERT_UNREADABLE });
  });

  it('reads the workspace list, dropping entries that name no workspace', () => {
    const list = [
      { domain: 'mar', display_name: 'Hotel Mar' },
      { domain: 'sol' },
      { domain: 'luna', display_name: 7 },
      { display_name: 'No domain' },
      { domain: 12 },
      { domain: '' },
      null,
      'text'
    ];
    expect(readLoginError('choose_workspace:' + JSON.stringify(list))).toEqual({
      kind: 'workspaces',
      workspaces: [
        { domain: 'mar', display_name: 'Hotel Mar' },
        { domain: 'sol', display_name: null },
        { domain: 'luna', display_name: null }
      ]
    });
  });

  it.each([
    ['not JSON', 'choose_workspace:[{domain:'],
    ['an object, not a list', 'choose_workspace:{"domain":"mar"}'],
    ['a text', 'choose_workspace:"mar"'],
    ['null', 'choose_workspace:null'],
    ['an empty list', 'choose_workspace:[]'],
    ['entries without a text domain', 'choose_workspace:[{"display_name":"x"},{"domain":5}]'],
    ['nothing', 'choose_workspace:']
  ])('a workspace answer that is %s asks for the workspace address', (_what, text) => {
    expect(readLoginError(text)).toEqual({ kind: 'error', text: WORKSPACE_UNREADABLE });
  });

  it.each([
    ['insecure_http:desk.example', { kind: 'insecure' }],
    ['insecure_http:', { kind: 'insecure' }],
    ['1 change(s) have not reached the server yet.', { kind: 'unsent', count: 1, refused: 0 }],
    ['12 change(s) have not reached the server yet.', { kind: 'unsent', count: 12, refused: 0 }],
    ['2 change(s) were refused by the server and are still on this PC.', { kind: 'unsent', count: 0, refused: 2 }],
    [
      '3 change(s) have not reached the server yet. 1 change(s) were refused by the server and are still on this PC.',
      { kind: 'unsent', count: 3, refused: 1 }
    ]
  ])('%j is a question', (text, want) => {
    expect(readLoginError(text)).toEqual(want);
  });

  it.each([
    ['desk.example:8080', 'http://desk.example:8080'],
    ['  192.168.0.10/admin ', 'http://192.168.0.10/admin'],
    ['http://desk.example', 'http://desk.example'],
    [' HTTP://desk.example:8080/admin ', 'HTTP://desk.example:8080/admin'],
    ['https://desk.example', 'http://https://desk.example'],
    ['httpdesk.example', 'http://httpdesk.example']
  ])('signing in anyway to %j sends %j', (typed, sent) => {
    expect(insecureAddress(typed)).toBe(sent);
  });

  it.each([
    'Invalid username or password.',
    'Error: 2 change(s) have not reached the server yet.',
    'insecure http',
    'Could not reach the server (connection refused)',
    'That address is not a Dormelux server.',
    'certificate for desk.example changed'
  ])('any other text shows as it stands: %s', (text) => {
    expect(readLoginError(text)).toEqual({ kind: 'error', text });
  });
});

describe('answering a question keeps what earlier answers settled', () => {
  const typed = { address: 'desk.example', trust: null, workspace: null };
  it.each([
    [
      'a workspace chosen after "Sign in anyway" goes to the confirmed http:// address',
      [{ insecure: true } as const, { workspace: 'north' }],
      { address: 'http://desk.example', trust: null, workspace: 'north' }
    ],
    [
      '"Sign in anyway" after a workspace was chosen keeps the workspace',
      [{ workspace: 'south' }, { insecure: true } as const],
      { address: 'http://desk.example', trust: null, workspace: 'south' }
    ],
    [
      'asking twice about plain http adds the scheme once',
      [{ insecure: true } as const, { insecure: true } as const],
      { address: 'http://desk.example', trust: null, workspace: null }
    ],
    [
      'a workspace chosen after trusting a certificate keeps the trust',
      [{ trust: FP }, { workspace: 'north' }],
      { address: 'desk.example', trust: FP, workspace: 'north' }
    ]
  ])('%s', (_what, answers, want) => {
    let attempt = typed as Parameters<typeof answerQuestion>[0];
    for (const answer of answers) attempt = answerQuestion(attempt, answer);
    expect(attempt).toEqual(want);
  });
});

describe('what the questions show', () => {
  it('writes the fingerprint in colon-joined pairs', () => {
    const fp = '0123456789abcdef'.repeat(4);
    const pairs = fingerprintPairs(fp);
    expect(pairs.startsWith('01:23:45:67:89:ab:cd:ef:01')).toBe(true);
    expect(pairs.split(':')).toHaveLength(32);
    expect(pairs.replaceAll(':', '')).toBe(fp);
  });

  it.each([
    [{ domain: 'mar', display_name: 'Hotel Mar' }, 'mar — Hotel Mar'],
    [{ domain: 'sol', display_name: null }, 'sol'],
    [{ domain: 'sol' }, 'sol']
  ])('labels workspace %j as %s', (w, label) => {
    expect(workspaceLabel(w)).toBe(label);
  });
});
