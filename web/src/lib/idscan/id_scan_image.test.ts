import { describe, expect, it } from 'vitest';
import {
  bytesToBase64,
  cropFromPixels,
  jpegName,
  ladderSteps,
  looksLikePdf,
  prepareIdScan,
  scanNote,
  shrinkWith,
  sizeError,
  thumbSize,
  type ImageWork,
  type LadderStep
} from './id_scan_image';

// A thumbnail of a plain table (grey 120) with a white card on it.
function cardPhoto(W: number, H: number, card: { x0: number; y0: number; x1: number; y1: number }) {
  const thumb = thumbSize(W, H);
  const px = new Uint8ClampedArray(thumb.width * thumb.height * 4);
  for (let y = 0; y < thumb.height; y++) {
    for (let x = 0; x < thumb.width; x++) {
      const inCard = x >= card.x0 && x < card.x1 && y >= card.y0 && y < card.y1;
      const v = inCard ? 240 : 120;
      px.set([v, v, v, 255], (y * thumb.width + x) * 4);
    }
  }
  return { thumb, px };
}

describe('finding the document', () => {
  it('crops a card on a plain table to the card plus a 2 % margin of the thumbnail', () => {
    // 800 × 600 searched at half size: card edges at columns 100 and 300, rows 75 and 225.
    const { thumb, px } = cardPhoto(800, 600, { x0: 100, y0: 75, x1: 300, y1: 225 });
    expect(thumb).toEqual({ scale: 0.5, width: 400, height: 300 });
    const rect = cropFromPixels(px, thumb, 800, 600);
    // Columns [100 - 8, 300 + 8], rows [75 - 6, 225 + 6], back in full pixels.
    expect(rect).toEqual({ x: 184, y: 138, width: 434, height: 326 });
  });

  it('keeps the whole photo when the busy area is under 15 % of it', () => {
    const { thumb, px } = cardPhoto(400, 400, { x0: 180, y0: 180, x1: 200, y1: 200 });
    expect(cropFromPixels(px, thumb, 400, 400)).toEqual({ x: 0, y: 0, width: 400, height: 400 });
  });

  it('never reaches past the image when the card touches its edge', () => {
    const { thumb, px } = cardPhoto(200, 100, { x0: 20, y0: 10, x1: 200, y1: 100 });
    const rect = cropFromPixels(px, thumb, 200, 100);
    expect(rect.x + rect.width).toBeLessThanOrEqual(200);
    expect(rect.y + rect.height).toBeLessThanOrEqual(100);
  });

  it('searches a thumbnail of at most 400 pixels however large the photo', () => {
    expect(thumbSize(4000, 3000)).toEqual({ scale: 0.1, width: 400, height: 300 });
    expect(thumbSize(1, 1)).toEqual({ scale: 1, width: 2, height: 2 });
  });
});

// A stand-in for the canvas: the "JPEG" of a try weighs half a byte per pixel
// times the quality, so the ladder's choices can be followed exactly.
function fakeWork(photo: { width: number; height: number }, log: LadderStep[], weigh?: (s: LadderStep) => number | null): ImageWork {
  return {
    decode: async () => photo as never,
    crop: () => ({ x: 0, y: 0, width: photo.width, height: photo.height }),
    encoder: () => async (step) => {
      log.push(step);
      const size = weigh ? weigh(step) : Math.round(step.width * step.height * step.quality * 0.5);
      return size == null ? null : new Blob([new Uint8Array(size)], { type: 'image/jpeg' });
    }
  };
}

const pngOf = (bytes: number, name = 'passport.png', type = 'image/png') => new File([new Uint8Array(bytes)], name, { type });

describe('the quality ladder', () => {
  it('brings a 3 MB PNG to at most 512,000 bytes as a .jpg, stopping at the first that fits', async () => {
    const log: LadderStep[] = [];
    const out = await shrinkWith(pngOf(3_000_000), fakeWork({ width: 4000, height: 3000 }, log));
    expect(out.name).toBe('passport.jpg');
    expect(out.type).toBe('image/jpeg');
    expect(out.size).toBeLessThanOrEqual(512_000);
    // 1600 px at 0.8, 0.68, 0.56 are all too big; 1280 px at 0.8 fits.
    expect(log.map((s) => [s.edge, s.quality])).toEqual([
      [1600, 0.8],
      [1600, 0.68],
      [1600, 0.56],
      [1280, 0.8]
    ]);
    expect([log[3].width, log[3].height]).toEqual([1280, 960]);
  });

  it('after fifteen tries sends the smallest result', async () => {
    const log: LadderStep[] = [];
    const weigh = (s: LadderStep) => 600_000 + Math.abs(s.edge - 1024) + Math.round(s.quality * 10);
    const out = await shrinkWith(pngOf(3_000_000), fakeWork({ width: 4000, height: 3000 }, log, weigh));
    expect(log).toHaveLength(15);
    expect(out.size).toBe(600_006);
  });

  it.each([
    ['a PDF', pngOf(300, 'scan.pdf', 'application/pdf')],
    ['a TIFF', pngOf(300, 'scan.tiff', 'image/tiff')]
  ])('sends %s unchanged', async (_what, file) => {
    const log: LadderStep[] = [];
    expect(await shrinkWith(file, fakeWork({ width: 10, height: 10 }, log))).toBe(file);
    expect(log).toEqual([]);
  });

  it.each([
    ['a photo that cannot be decoded', { decode: () => Promise.reject('That photo could not be read.') }],
    ['no try giving a result', { encoder: () => async () => null }]
  ])('sends the file as chosen after %s', async (_what, broken) => {
    const file = pngOf(1000, 'ID.PNG', 'IMAGE/PNG');
    const work = { ...fakeWork({ width: 100, height: 100 }, []), ...broken } as ImageWork;
    expect(await shrinkWith(file, work)).toBe(file);
  });

  it('does not upscale a small picture', () => {
    const steps = ladderSteps({ x: 0, y: 0, width: 500, height: 300 });
    expect(steps).toHaveLength(15);
    expect(new Set(steps.map((s) => `${s.width}x${s.height}`))).toEqual(new Set(['500x300']));
  });

  it.each([
    ['passport.png', 'passport.jpg'],
    ['scan.final.webp', 'scan.final.jpg'],
    ['noextension', 'noextension.jpg'],
    ['weird.ta-r', 'weird.ta-r.jpg']
  ])('names %s as %s', (name, want) => {
    expect(jpegName(name)).toBe(want);
  });
});

describe('the size check and the note', () => {
  it('refuses 1.5 MB under a 1 MB limit and lets anything through a limit of 0', async () => {
    const big = pngOf(1_572_864, 'big.pdf', 'application/pdf');
    await expect(prepareIdScan(big, 1_048_576)).rejects.toBe(
      'The ID scan is 1.5 MB; the server keeps up to 1.0 MB. Use a smaller photo or PDF.'
    );
    expect(sizeError(1_572_864, 0)).toBe('');
    expect(sizeError(1_048_576, 1_048_576)).toBe('');
  });

  it.each([
    [{ type: 'application/pdf', size: 300 }, 'PDF, 1 KB will be sent.'],
    [{ type: 'image/jpeg', size: 204_800 }, 'Cropped, 200 KB will be sent.'],
    // A TIFF goes as chosen, yet is announced like every other image.
    [{ type: 'image/tiff', size: 3_072 }, 'Cropped, 3 KB will be sent.']
  ])('announces %o as %s', (file, want) => {
    expect(scanNote(file)).toBe(want);
  });

  it('tells a prepared file from one sent as chosen', async () => {
    const tiff = pngOf(10, 'id.tif', 'image/tiff');
    expect(await prepareIdScan(tiff, 0, async (f) => f)).toEqual({ file: tiff, prepared: false });
    const jpg = pngOf(5, 'id.jpg', 'image/jpeg');
    expect((await prepareIdScan(pngOf(10), 0, async () => jpg)).prepared).toBe(true);
  });
});

describe('base64 and stored bytes', () => {
  it('matches the standard encoding across slice boundaries', () => {
    const bytes = new Uint8Array(100_003).map((_, i) => (i * 31) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(bytesToBase64(new Uint8Array())).toBe('');
  });

  it.each([
    [[0x25, 0x50, 0x44, 0x46], true],
    [[0x89, 0x50, 0x4e, 0x47], false],
    [[0x25], false]
  ])('recognises %o as a PDF: %s', (bytes, want) => {
    expect(looksLikePdf(new Uint8Array(bytes).buffer)).toBe(want);
  });
});
