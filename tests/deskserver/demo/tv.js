// The demo's TV boards: a few boards in different themes with widgets laid
// out on their grids, the vocabulary of themes and widget types, and the
// server's rules: a board needs a name and an access password of four or
// more characters, a widget must fit the grid without covering another, a
// smaller grid pulls widgets in and drops those left without a cell, and a
// new screen link replaces the secret token at once. Access passwords are
// kept beside the rows, never in them.
'use strict';

const crypto = require('node:crypto');
const { rejected } = require('./common');

const COLUMNS = {
  tv_displays: ['id', 'name', 'rows', 'cols', 'theme', 'widgets', 'has_password', 'share_token'],
  tv_elements: ['id', 'display_id', 'type', 'title', 'row', 'col', 'w', 'h', 'config_json'],
};

const MAX_ROWS = 6;
const MAX_COLS = 8;

const vocab = {
  max_rows: MAX_ROWS,
  max_cols: MAX_COLS,
  themes: [
    { key: 'corporate', label: 'Corporate blue', background: '#1e3c72', text: '#ffffff', accent: '#5ec8ff' },
    { key: 'sunset', label: 'Sunset', background: '#3b1f2b', text: '#fff4e6', accent: '#ff9f43' },
    { key: 'paper', label: 'Paper', background: '#f7f3ea', text: '#1d1d1b', accent: '#b5523b' },
  ],
  groups: [{ key: 'info', label: 'Information' }, { key: 'content', label: 'Content' }],
  widgets: [
    { key: 'clock', label: 'Clock', color: '#5ec8ff', group: 'info', span: [1, 1], blurb: 'The time and date.', fields: [{ key: 'seconds', label: 'Show seconds', type: 'bool', default: 0 }] },
    { key: 'weather', label: 'Weather', color: '#ffd166', group: 'info', span: [2, 1], blurb: 'Today and the next days.', fields: [{ key: 'city', label: 'City', type: 'text', max: 80 }, { key: 'days', label: 'Days ahead', type: 'number', min: 1, max: 5 }] },
    { key: 'arrivals', label: 'Arrivals', color: '#06d6a0', group: 'info', span: [2, 2], blurb: 'Guests arriving today.', fields: [{ key: 'order', label: 'Order', type: 'select', options: { time: 'By time', name: 'By name' } }] },
    { key: 'message', label: 'Message', color: '#ef476f', group: 'content', span: [2, 1], blurb: 'A notice in large type.', fields: [{ key: 'text', label: 'Text', type: 'textarea', max: 300 }, { key: 'until', label: 'Show until', type: 'datetime' }] },
    { key: 'web', label: 'Web page', color: '#8d99ae', group: 'content', span: [2, 2], blurb: 'A page from the internet.', fields: [{ key: 'url', label: 'Address', type: 'url' }] },
  ],
};

const token = () => crypto.randomBytes(12).toString('hex');

function load(d, opts) {
  const boards = [
    { id: 61, name: 'Lobby screen', rows: 3, cols: 4, theme: 'corporate' },
    { id: 62, name: 'Küche – Bestellungen', rows: 2, cols: 3, theme: 'sunset' },
    { id: 63, name: 'Reception back office', rows: 4, cols: 4, theme: 'paper' },
  ];
  for (let i = 1; i < opts.scale; i++) boards.push({ id: 100 + i, name: `Floor screen ${i}`, rows: 3, cols: 4, theme: 'corporate' });
  const els = [
    { id: 71, display_id: 61, type: 'clock', title: 'Clock', row: 0, col: 0, w: 1, h: 1, config_json: '{"seconds":1}' },
    { id: 72, display_id: 61, type: 'weather', title: 'Lisboa', row: 0, col: 1, w: 2, h: 1, config_json: '{"city":"Lisboa","days":3,"title":"Lisboa"}' },
    { id: 73, display_id: 61, type: 'arrivals', title: 'Arrivals', row: 1, col: 0, w: 2, h: 2, config_json: '{}' },
    { id: 74, display_id: 62, type: 'message', title: 'Heute', row: 0, col: 0, w: 2, h: 1, config_json: '{"text":"Frühstück bis 10:30","title":"Heute"}' },
    { id: 75, display_id: 63, type: 'retired_ticker', title: '', row: 0, col: 0, w: 1, h: 1, config_json: '' },
  ];
  for (const e of els) d.add('tv_elements', e);
  for (const b of boards) d.add('tv_displays', { ...b, widgets: els.filter((e) => e.display_id === b.id).length, has_password: b.id === 63 ? 0 : 1, share_token: token() });
}

function boardOf(d, id) { return d.find('tv_displays', d.idOf(id)); }
function widgetsOf(d, boardId) { return d.all('tv_elements').filter((e) => e.display_id === boardId); }

function covers(e, r, c) { return r >= e.row && r < e.row + e.h && c >= e.col && c < e.col + e.w; }

// Whether a w × h block at (row, col) lies in the grid and clear of every other widget.
function fits(d, board, self, row, col, w, h) {
  if (!(row >= 0 && col >= 0 && w >= 1 && h >= 1 && row + h <= board.rows && col + w <= board.cols)) return false;
  for (const e of widgetsOf(d, board.id)) {
    if (self && e.id === self.id) continue;
    for (let r = row; r < row + h; r++) for (let c = col; c < col + w; c++) if (covers(e, r, c)) return false;
  }
  return true;
}

function recount(d, board) {
  const fresh = d.find('tv_displays', board.id);
  d.put('tv_displays', { ...fresh, widgets: widgetsOf(d, board.id).length });
}

const NO_FIT = 'It does not fit there — the widget is bigger than the free space.';

function gridSize(b) {
  const rows = Number(b.rows), cols = Number(b.cols);
  if (!Number.isInteger(rows) || !Number.isInteger(cols) || rows < 1 || cols < 1 || rows > MAX_ROWS || cols > MAX_COLS) return null;
  return { rows, cols };
}

function widgetOf(d, id) {
  const e = d.find('tv_elements', d.idOf(id));
  return e ? { e, board: d.find('tv_displays', e.display_id) } : null;
}

const handlers = {
  'display.create'(d, b, ids) {
    const name = String(b.name || '').trim();
    if (!name) return rejected('A board needs a name.');
    if (String(b.password || '').length < 4) return rejected('The access password must be at least 4 characters.');
    const grid = gridSize(b);
    if (!grid) return rejected(`A grid has 1 to ${MAX_ROWS} rows and 1 to ${MAX_COLS} columns.`);
    const id = d.nextId(ids, b.ref);
    d.store('tv_passwords').set(id, crypto.createHash('sha256').update(String(b.password)).digest('hex'));
    d.put('tv_displays', { id, name: name.slice(0, 120), ...grid, theme: 'corporate', widgets: 0, has_password: 1, share_token: token() });
  },
  'display.settings'(d, b) {
    const board = boardOf(d, b.id);
    if (!board) return rejected('That board no longer exists.', 'not_found');
    const name = String(b.name || '').trim();
    if (!name) return rejected('A board needs a name.');
    const password = String(b.password || '');
    if (password && password.length < 4) return rejected('The access password must be at least 4 characters.');
    if (password) d.store('tv_passwords').set(board.id, crypto.createHash('sha256').update(password).digest('hex'));
    d.put('tv_displays', { ...board, name: name.slice(0, 120), has_password: password ? 1 : board.has_password });
  },
  'display.grid'(d, b) {
    const board = boardOf(d, b.id);
    if (!board) return rejected('That board no longer exists.', 'not_found');
    const grid = gridSize(b);
    if (!grid) return rejected(`A grid has 1 to ${MAX_ROWS} rows and 1 to ${MAX_COLS} columns.`);
    const resized = { ...board, ...grid };
    d.put('tv_displays', resized);
    // Pull each widget in; one left overlapping a widget already placed has no cell.
    const placed = [];
    for (const e of widgetsOf(d, board.id).sort((x, y) => x.row - y.row || x.col - y.col)) {
      const w = Math.min(e.w, grid.cols), h = Math.min(e.h, grid.rows);
      const moved = { ...e, w, h, row: Math.min(e.row, grid.rows - h), col: Math.min(e.col, grid.cols - w) };
      const clash = placed.some((p) => moved.row < p.row + p.h && p.row < moved.row + h && moved.col < p.col + p.w && p.col < moved.col + w);
      if (clash) d.remove('tv_elements', e.id);
      else { placed.push(moved); d.put('tv_elements', moved); }
    }
    recount(d, resized);
  },
  'display.theme'(d, b) {
    const board = boardOf(d, b.id);
    if (!board) return rejected('That board no longer exists.', 'not_found');
    if (!vocab.themes.some((t) => t.key === b.theme)) return rejected('That theme is not offered.');
    d.put('tv_displays', { ...board, theme: b.theme });
  },
  'display.rotate_link'(d, b) {
    const board = boardOf(d, b.id);
    if (!board) return rejected('That board no longer exists.', 'not_found');
    d.put('tv_displays', { ...board, share_token: token() });
  },
  'display.clear'(d, b) {
    const board = boardOf(d, b.id);
    if (!board) return rejected('That board no longer exists.', 'not_found');
    for (const e of widgetsOf(d, board.id)) d.remove('tv_elements', e.id);
    recount(d, board);
  },
  'widget.add'(d, b, ids) {
    const board = boardOf(d, b.display_id);
    if (!board) return rejected('That board no longer exists.', 'not_found');
    const type = vocab.widgets.find((t) => t.key === b.type);
    if (!type) return rejected('That widget is not offered.');
    const row = Number(b.row), col = Number(b.col);
    if (!fits(d, board, null, row, col, 1, 1)) return rejected(NO_FIT, 'no_fit');
    // Its usual size where there is room, else as much of it as fits, else one cell.
    let [w, h] = type.span;
    while (w > 1 && !fits(d, board, null, row, col, w, h)) w--;
    while (h > 1 && !fits(d, board, null, row, col, w, h)) h--;
    d.put('tv_elements', { id: d.nextId(ids, b.ref), display_id: board.id, type: type.key, title: type.label, row, col, w, h, config_json: '{}' });
    recount(d, board);
  },
  'widget.move'(d, b) {
    const found = widgetOf(d, b.id);
    if (!found) return rejected('That widget is no longer on the board.', 'not_found');
    const row = Number(b.row), col = Number(b.col);
    if (!fits(d, found.board, found.e, row, col, found.e.w, found.e.h)) return rejected(NO_FIT, 'no_fit');
    d.put('tv_elements', { ...found.e, row, col });
  },
  'widget.resize'(d, b) {
    const found = widgetOf(d, b.id);
    if (!found) return rejected('That widget is no longer on the board.', 'not_found');
    const w = Number(b.w), h = Number(b.h);
    if (!fits(d, found.board, found.e, found.e.row, found.e.col, w, h)) return rejected(NO_FIT, 'no_fit');
    d.put('tv_elements', { ...found.e, w, h });
  },
  'widget.remove'(d, b) {
    const found = widgetOf(d, b.id);
    if (!found) return rejected('That widget is no longer on the board.', 'not_found');
    d.remove('tv_elements', found.e.id);
    recount(d, found.board);
  },
  'widget.configure'(d, b) {
    const found = widgetOf(d, b.id);
    if (!found) return rejected('That widget is no longer on the board.', 'not_found');
    const config = b.config && typeof b.config === 'object' && !Array.isArray(b.config) ? b.config : {};
    const type = vocab.widgets.find((t) => t.key === found.e.type);
    const title = String(config.title || '').trim() || (type ? type.label : found.e.type);
    d.put('tv_elements', { ...found.e, title: title.slice(0, 60), config_json: JSON.stringify(config) });
  },
};

const actions = Object.fromEntries(Object.keys(handlers).map((k) => [k, false]));

function bootstrap() { return { vocab: { tv: vocab } }; }

module.exports = { COLUMNS, bootstrap, vocab, load, handlers, actions };
