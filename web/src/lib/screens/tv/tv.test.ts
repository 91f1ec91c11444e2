import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '$lib/shell';
import { FakeBridge } from '$lib/shell/fake_bridge';
import { appStore } from '$lib/stores/app.svelte';
import {
  CONFIRM,
  boardLine,
  clearOp,
  configureOp,
  createError,
  createOp,
  emptyCells,
  fits,
  mergeConfig,
  moveOp,
  removeOp,
  resizeOp,
  rotateOp,
  settingsOp,
  themeOp,
  tvRights,
  gridOp,
  addOp,
  palette,
  readConfig,
  runTv,
  screenLink,
  settingsError,
  shownBoard,
  themeOf,
  tileLine,
  tvVocab,
  widgetType,
  type Grid
} from './tv';

afterEach(() => {
  installFakeBridge(null);
  appStore.boot = null;
  appStore.status = { state: 'online', message: '', server: '', last_sync: 0, pending: 0, attention: 0 };
});

const w = (rid: string, row: number, col: number, ww: number, h: number) => ({ _rid: rid, id: Number(rid), row, col, w: ww, h });

describe('the fit rule', () => {
  // A 3 × 4 board: a 2 × 1 widget at the right edge of row 0, a 1 × 2 on the left.
  const grid: Grid = { rows: 3, cols: 4, widgets: [w('1', 0, 2, 2, 1), w('2', 1, 0, 1, 2)] };
  const edge = grid.widgets[0];

  it.each([
    ['the widget where it stands', edge, 0, 2, 2, 1, true],
    ['one wider at the right edge', edge, 0, 2, 3, 1, false],
    ['one taller into free space', edge, 0, 2, 2, 2, true],
    ['moved onto the other widget', edge, 1, 0, 2, 1, false],
    ['moved next to it', edge, 1, 1, 2, 1, true],
    ['moved off the bottom', edge, 2, 1, 2, 2, false],
    ['a negative cell', edge, -1, 0, 1, 1, false],
    ['a new 1 × 1 on a free cell', null, 0, 0, 1, 1, true],
    ['a new 1 × 1 on a taken cell', null, 2, 0, 1, 1, false]
  ] as const)('%s: %s', (_what, widget, row, col, width, height, want) => {
    expect(fits(grid, widget, row, col, width, height)).toBe(want);
  });

  it('lists the empty cells in row order', () => {
    expect(emptyCells(grid)).toEqual([
      { row: 0, col: 0 }, { row: 0, col: 1 },
      { row: 1, col: 1 }, { row: 1, col: 2 }, { row: 1, col: 3 },
      { row: 2, col: 1 }, { row: 2, col: 2 }, { row: 2, col: 3 }
    ]);
  });
});

describe('the vocabulary', () => {
  it('falls back to an empty vocabulary with a 6 × 8 limit', () => {
    expect(tvVocab()).toEqual({ themes: [], widgets: [], groups: [], max_rows: 6, max_cols: 8 });
    appStore.boot = { vocab: { tv: { themes: [], max_rows: 4 } } };
    expect([tvVocab().max_rows, tvVocab().max_cols]).toEqual([4, 8]);
  });

  it('reads an unknown theme as the blue one and an unknown widget by its key', () => {
    const v = tvVocab();
    expect(themeOf(v, 'neon')).toEqual({ key: 'neon', label: 'neon', background: '#1e3c72', text: '#ffffff', accent: '#5ec8ff' });
    expect(widgetType(v, 'ticker')).toMatchObject({ label: 'ticker', color: '#6c757d', span: [1, 1], fields: [], blurb: 'This widget is not available here.' });
    expect(widgetType(v, '').label).toBe('Unknown widget');
  });

  it('offers only groups that have types, and never a type of an unknown group', () => {
    appStore.boot = {
      vocab: {
        tv: {
          groups: [{ key: 'info', label: 'Information' }, { key: 'empty', label: 'Empty' }],
          widgets: [{ key: 'clock', label: 'Clock', group: 'info' }, { key: 'odd', label: 'Odd', group: 'nowhere' }]
        }
      }
    };
    const p = palette(tvVocab());
    expect(p.map((g) => [g.key, g.types.map((t) => t.key)])).toEqual([['info', ['clock']]]);
    appStore.boot = { vocab: { tv: { widgets: [{ key: 'clock', label: 'Clock', group: 'info' }] } } };
    expect(palette(tvVocab())).toEqual([]);
  });
});

describe('boards', () => {
  it.each([
    [{ rows: 2, cols: 3, widgets: 1 }, '2×3 grid · 1 widget'],
    [{ widgets: 0, _pending: 1 }, '3×4 grid · 0 widgets · waiting to send']
  ])('%o reads %s', (b, want) => {
    expect(boardLine(b)).toBe(want);
  });

  it('shows the chosen board, else the first, else none', () => {
    const boards = [{ _rid: '61' }, { _rid: '62' }];
    expect(shownBoard(boards, '62')).toBe(boards[1]);
    expect(shownBoard(boards, 'gone')).toBe(boards[0]);
    expect(shownBoard([], null)).toBeNull();
  });

  it('links to the screen only once the server gave a token', () => {
    expect(screenLink('https://desk.example/', { share_token: 'ab12' })).toBe('https://desk.example/tv/ab12');
    expect(screenLink('https://desk.example', { share_token: null })).toBe('');
  });

  it.each([
    [{ name: ' ', password: 'abcd' }, 'A board needs a name.', 'A board needs a name.'],
    [{ name: 'Bar', password: 'abc' }, 'The access password must be at least 4 characters.', 'The access password must be at least 4 characters.'],
    [{ name: 'Bar', password: '' }, 'The access password must be at least 4 characters.', ''],
    [{ name: 'Bar', password: 'abcd' }, '', '']
  ])('%o: create says %s, settings say %s', (f, create, settings) => {
    const form = { rows: 3, cols: 4, ...f };
    expect(createError(form)).toBe(create);
    expect(settingsError(form)).toBe(settings);
  });

  it('creates with the trimmed name and a local row of its own', () => {
    const op = createOp({ name: ' Bar ', password: 'abcd', rows: 2, cols: 5 }, 'local:1');
    expect(op.body).toEqual({ ref: 'local:1', name: 'Bar', password: 'abcd', rows: 2, cols: 5 });
    expect(op.label).toBe('New TV board: Bar');
    expect(op.patches[0]).toEqual({ key: 'tv_displays', row_id: 'local:1', values: { name: 'Bar', rows: 2, cols: 5, theme: 'corporate', widgets: 0, has_password: 1 } });
  });

  it('clears by deleting every widget row of the board', () => {
    const op = clearOp({ _rid: '61', id: 61, name: 'Lobby' }, [w('71', 0, 0, 1, 1), w('72', 0, 1, 1, 1)]);
    expect(op.patches).toEqual([{ key: 'tv_elements', row_id: '71', delete: true }, { key: 'tv_elements', row_id: '72', delete: true }]);
    expect(op.label).toBe('Lobby: clear');
  });
});

describe('widgets', () => {
  const type = widgetType({ themes: [], widgets: [{ key: 'weather', label: 'Weather', color: '#fc0', group: 'info', span: [2, 1], blurb: '', fields: [] }], groups: [], max_rows: 6, max_cols: 8 }, 'weather');

  it('reads settings, and an unreadable text as none', () => {
    expect(readConfig('{"city":"Porto"}')).toEqual({ city: 'Porto' });
    for (const bad of ['', 'not json', '[1]', null, 'null']) expect(readConfig(bad)).toEqual({});
  });

  it('titles a configured widget by its heading, else by its label', () => {
    const row = { _rid: '72', id: 72 };
    const board = { name: 'Lobby' };
    expect(configureOp(board, row, type, { title: 'Porto', city: 'Porto' }).patches[0].values).toEqual({ title: 'Porto', config_json: '{"title":"Porto","city":"Porto"}' });
    expect(configureOp(board, row, type, { title: '' }).patches[0].values!.title).toBe('Weather');
    expect(configureOp(board, row, type, {}).label).toBe('Lobby: Weather settings');
  });

  it('names the type on a tile only when the heading differs', () => {
    expect(tileLine({ title: 'Weather', w: 2, h: 1 }, type)).toBe('2×1');
    expect(tileLine({ title: 'Porto', w: 2, h: 1 }, type)).toBe('Weather · 2×1');
  });
});

describe('running an action', () => {
  const op = createOp({ name: 'Bar', password: 'abcd', rows: 3, cols: 4 }, 'local:1');

  it('confirms a change the server applied', async () => {
    installFakeBridge(new FakeBridge().answer('perform', 'u1').answer('outbox_list', []));
    expect(await runTv(op, CONFIRM.create)).toEqual({ error: '', ok: CONFIRM.create });
  });

  it('gives the refusal and no confirmation', async () => {
    installFakeBridge(new FakeBridge().answer('perform', 'u1').answer('outbox_list', [{ id: 4, op_uuid: 'u1', state: 'rejected', message: 'The access password must be at least 4 characters.' }]).answer('outbox_discard', null));
    expect(await runTv(op, CONFIRM.create)).toEqual({ error: 'The access password must be at least 4 characters.', ok: '' });
  });

  it.each([
    ['with its confirmation', CONFIRM.create, CONFIRM.create],
    ['with nothing for an action that has none', '', '']
  ])('counts a change the wait gave up on as done, %s', async (_what, confirmation, shown) => {
    installFakeBridge(new FakeBridge().answer('perform', 'u1').answer('outbox_list', [{ id: 4, op_uuid: 'u1', state: 'sending' }]));
    // Waiting at most one poll stands in for the usual wait running out.
    expect(await runTv(op, confirmation, 1)).toEqual({ error: '', ok: shown });
  });
});

describe('rows made on this PC', () => {
  const localBoard = { _rid: 'local:b1', name: 'Bar', _pending: 1 };
  const localWidget = { _rid: 'local:w1', display_id: null, type: 'clock', row: 0, col: 0, w: 1, h: 1, _pending: 1 };
  const served = { _rid: '61', id: 61, name: 'Lobby' };
  const type = widgetType(tvVocab(), 'clock');
  const theme = themeOf(tvVocab(), 'corporate');
  const form = { name: 'Bar', password: '', rows: 2, cols: 2 };

  it.each([
    ['settings', (b: Record<string, unknown>) => settingsOp(b, form)],
    ['grid', (b: Record<string, unknown>) => gridOp(b, form)],
    ['theme', (b: Record<string, unknown>) => themeOp(b, theme)],
    ['new link', (b: Record<string, unknown>) => rotateOp(b)],
    ['clear', (b: Record<string, unknown>) => clearOp(b, [])]
  ])('name a board by its reference until it has an id: %s', (_what, make) => {
    expect(make(localBoard).body.id).toBe('@ref:local:b1');
    expect(make(served).body.id).toBe(61);
  });

  it.each([
    ['move', () => moveOp(served, localWidget, type, { row: 1, col: 1 })],
    ['resize', () => resizeOp(served, localWidget, type, 2, 1)],
    ['remove', () => removeOp(served, localWidget, type)],
    ['settings', () => configureOp(served, localWidget, type, { title: 'Lobby clock' })]
  ])('name a widget by its reference until it has an id: %s', (_what, make) => {
    const op = make();
    expect(op.body.id).toBe('@ref:local:w1');
    expect(op.patches[0].row_id).toBe('local:w1');
  });

  it('add a widget to a board still on its way by its reference', () => {
    expect(addOp(localBoard, type, { row: 0, col: 0 }, 'local:w2').body.display_id).toBe('@ref:local:b1');
  });
});

describe('the settings form across a new answer', () => {
  it.each([
    ['keeps a field being typed when nothing changed on the server', { title: 'Welc' }, { title: '' }, { title: '' }, { title: 'Welc' }],
    ['takes a field the user left alone from the server', { title: '', city: 'Porto' }, { city: 'Porto' }, { city: 'Lisboa' }, { city: 'Lisboa', title: '' }],
    ['keeps the typed field and takes the other', { title: 'Welc', city: 'Porto' }, { city: 'Porto' }, { title: 'Hi', city: 'Faro' }, { title: 'Welc', city: 'Faro' }],
    ['drops a field the server dropped when it was untouched', { city: 'Porto' }, { city: 'Porto' }, {}, {}]
  ])('%s', (_what, edited, base, incoming, expected) => {
    expect(mergeConfig(edited, base, incoming)).toEqual(expected);
  });
});

describe('rights', () => {
  it('allows each control only by its own action', () => {
    const none = tvRights(() => false);
    expect(Object.values(none).every((v) => v === false)).toBe(true);
    const some = tvRights((a) => ['display.theme', 'widget.configure'].includes(a));
    expect(Object.entries(some).filter(([, v]) => v).map(([k]) => k)).toEqual(['theme', 'configure']);
  });
});
