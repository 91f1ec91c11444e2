// Rows and vocabulary for the TV boards' component tests.
let next = 1;

export const tvVocab = {
  max_rows: 4,
  max_cols: 6,
  themes: [
    { key: 'corporate', label: 'Corporate blue', background: '#1e3c72', text: '#ffffff', accent: '#5ec8ff' },
    { key: 'paper', label: 'Paper', background: '#f7f3ea', text: '#1d1d1b', accent: '#b5523b' }
  ],
  groups: [{ key: 'info', label: 'Information' }],
  widgets: [
    { key: 'clock', label: 'Clock', color: '#5ec8ff', group: 'info', span: [1, 1], blurb: 'The time and date.', fields: [{ key: 'seconds', label: 'Show seconds', type: 'bool', default: 0 }] },
    { key: 'weather', label: 'Weather', color: '#ffd166', group: 'info', span: [2, 1], blurb: 'Today and the next days.', fields: [{ key: 'city', label: 'City', type: 'text' }] }
  ]
};

export function tvBoot(extra: Record<string, unknown> = {}) {
  return {
    user: { id: 7, display_name: 'Ana Reyes', email: 'ana@example.test' },
    tables: { tv_displays: true, tv_elements: true },
    actions: Object.fromEntries(['display.create', 'display.settings', 'display.grid', 'display.theme', 'display.rotate_link', 'display.clear', 'widget.add', 'widget.move', 'widget.resize', 'widget.remove', 'widget.configure'].map((a) => [a, false])),
    vocab: { tv: tvVocab },
    ...extra
  };
}

export function board(over: Record<string, unknown> = {}) {
  const id = 60 + next++;
  return { _rid: String(id), _pending: 0, id, name: `Board ${id}`, rows: 3, cols: 4, theme: 'corporate', widgets: 0, has_password: 1, share_token: `tok${id}`, ...over };
}

export function element(displayId: number, over: Record<string, unknown> = {}) {
  const id = 700 + next++;
  return { _rid: String(id), _pending: 0, id, display_id: displayId, type: 'clock', title: 'Clock', row: 0, col: 0, w: 1, h: 1, config_json: '{}', ...over };
}
