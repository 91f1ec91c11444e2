// The demo's ID scans: the server offers scans up to its size limit, keeps
// the bytes each `stay.id_scan` sends (base64 in the body), and serves them
// back under media/iddoc/<stay id> with the type their first bytes show.
'use strict';

const { rejected } = require('./common');

const ID_SCAN_MAX = 2097152;

function mediaType(bytes) {
  const starts = (...b) => b.every((v, i) => bytes[i] === v);
  if (starts(0x25, 0x50, 0x44, 0x46)) return 'application/pdf';
  if (starts(0x89, 0x50, 0x4e, 0x47)) return 'image/png';
  if (starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
  if (starts(0x47, 0x49, 0x46)) return 'image/gif';
  if (starts(0x52, 0x49, 0x46, 0x46) && bytes.slice(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
  if (starts(0x42, 0x4d)) return 'image/bmp';
  if (starts(0x49, 0x49, 0x2a, 0x00) || starts(0x4d, 0x4d, 0x00, 0x2a)) return 'image/tiff';
  return 'application/octet-stream';
}

function load() {}

const handlers = {
  'stay.id_scan'(d, b) {
    const stay = d.find('hotel_stays', d.idOf(b.stay_id));
    if (!stay) return rejected('That stay no longer exists.', 'not_found');
    const text = typeof b.data === 'string' ? b.data : '';
    if (!text || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return rejected('The ID scan did not arrive whole. Attach it again.');
    const bytes = Buffer.from(text, 'base64');
    if (bytes.length > ID_SCAN_MAX) return rejected(`The ID scan is larger than the ${(ID_SCAN_MAX / 1048576).toFixed(1)} MB this server keeps.`, 'too_large');
    const name = String(b.name || '').trim() || 'id-scan.jpg';
    d.store('iddoc').set(stay.id, { bytes, type: mediaType(bytes) });
    d.put('hotel_stays', { ...stay, id_doc_name: name, id_doc_size: bytes.length });
  },
};

const actions = { 'stay.id_scan': true };

function bootstrap() { return { vocab: { id_scan: true, id_scan_max: ID_SCAN_MAX } }; }

// The stored file of a media item, or null when the demo has none.
function media(store, kind, id) {
  if (kind !== 'iddoc') return null;
  return store('iddoc').get(id) || null;
}

module.exports = { COLUMNS: {}, bootstrap, load, handlers, actions, media, mediaType };
