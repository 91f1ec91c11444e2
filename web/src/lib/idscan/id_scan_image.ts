// Preparing a guest's identity document before it is attached to a stay:
// find the document in a photo, crop it, and recompress it down a fixed
// ladder of sizes and qualities until it is small enough to travel inside an
// operation's body. The arithmetic (crop bounds, the ladder's order, names,
// notes, size texts) is kept apart from the canvas work so it can be checked
// without a browser; the canvas steps are thin wrappers around it.
import { appStore } from '$lib/stores/app.svelte';

/** The size at which the recompression ladder stops. */
export const idScanTarget = 512_000;
/** The server's limit when its vocabulary does not say. */
export const DEFAULT_ID_SCAN_MAX = 2_097_152;
/** The long side of the thumbnail the document is searched on. */
export const CROP_THUMB = 400;

export const LADDER_EDGES = [1600, 1280, 1024, 800, 640] as const;
export const LADDER_QUALITIES = [0.8, 0.68, 0.56] as const;

export const UNREADABLE_PHOTO = 'That photo could not be read.';

const PREPARED_TYPES = ['image/jpeg', 'image/png', 'image/webp', 'image/bmp', 'image/gif'];

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

function vocab(name: string): unknown {
  const v = appStore.boot?.vocab;
  return v && typeof v === 'object' ? (v as Record<string, unknown>)[name] : undefined;
}

/** Attaching and replacing scans is offered only when the server says exactly true. */
export function idScanOffered(): boolean {
  return vocab('id_scan') === true;
}

/** The server's size limit for a scan in bytes; 0 or less is not enforced. */
export function idScanMax(): number {
  const v = vocab('id_scan_max');
  const n = typeof v === 'number' ? v : Number(v);
  return v == null || v === '' || !Number.isFinite(n) ? DEFAULT_ID_SCAN_MAX : n;
}

/** Whether a file of this type is cropped and recompressed; others go as chosen. */
export function isPreparedType(type: string): boolean {
  return PREPARED_TYPES.includes(String(type || '').toLowerCase());
}

/** Rounded to the nearest whole number, halves upwards. */
export const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The name the prepared JPEG is sent under. */
export function jpegName(name: string): string {
  const m = /\.[A-Za-z0-9_]+$/.exec(name);
  return (m ? name.slice(0, m.index) : name) + '.jpg';
}

// --- Finding the document ------------------------------------------------

export interface Thumb {
  scale: number;
  width: number;
  height: number;
}

/** The thumbnail the search works on, for an image of W × H pixels. */
export function thumbSize(W: number, H: number): Thumb {
  const scale = Math.min(1, CROP_THUMB / Math.max(W, H));
  return { scale, width: Math.max(2, roundHalfUp(W * scale)), height: Math.max(2, roundHalfUp(H * scale)) };
}

/** The busy stretch of one energy profile, widened by a 2 % margin. */
export function profileBounds(energy: ArrayLike<number>): [number, number] {
  const n = energy.length;
  let top = 0;
  for (let i = 0; i < n; i++) top = Math.max(top, energy[i]);
  const threshold = 0.12 * top;
  let first = 0;
  while (first < n - 1 && energy[first] < threshold) first++;
  let last = n - 1;
  while (last > first && energy[last] < threshold) last--;
  const margin = roundHalfUp(0.02 * n);
  return [Math.max(0, first - margin), Math.min(n - 1, last + margin)];
}

/**
 * The document's rectangle in the full image, from the thumbnail's RGBA
 * pixels. Edges are where neighbouring pixels differ most; a busy area under
 * 15 % of the picture means nothing stood out, so the photo stays whole.
 */
export function cropFromPixels(rgba: ArrayLike<number>, thumb: Thumb, W: number, H: number): Rect {
  const { width: w, height: h, scale: s } = thumb;
  const lum = new Float64Array(w * h);
  for (let i = 0; i < w * h; i++) {
    lum[i] = 0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2];
  }
  const cols = new Float64Array(w);
  const rows = new Float64Array(h);
  for (let y = 1; y < h; y++) {
    for (let x = 1; x < w; x++) {
      const here = lum[y * w + x];
      cols[x] += Math.abs(here - lum[y * w + x - 1]);
      rows[y] += Math.abs(here - lum[(y - 1) * w + x]);
    }
  }
  const [x0, x1] = profileBounds(cols);
  const [y0, y1] = profileBounds(rows);
  const x = x0 / s;
  const y = y0 / s;
  let width = (x1 - x0 + 1) / s;
  let height = (y1 - y0 + 1) / s;
  if (width * height < 0.15 * W * H) return { x: 0, y: 0, width: W, height: H };
  width = Math.min(width, W - x);
  height = Math.min(height, H - y);
  return { x, y, width, height };
}

// --- The ladder -----------------------------------------------------------

export interface LadderStep {
  edge: number;
  quality: number;
  width: number;
  height: number;
}

/** Every try of the ladder for a rectangle, in order (at most 15). */
export function ladderSteps(rect: Rect): LadderStep[] {
  const steps: LadderStep[] = [];
  for (const edge of LADDER_EDGES) {
    const k = Math.min(1, edge / Math.max(rect.width, rect.height));
    const width = Math.max(1, roundHalfUp(rect.width * k));
    const height = Math.max(1, roundHalfUp(rect.height * k));
    for (const quality of LADDER_QUALITIES) steps.push({ edge, quality, width, height });
  }
  return steps;
}

/** Encodes one try; null when the encoder gave nothing. */
export type StepEncoder = (step: LadderStep) => Promise<Blob | null>;

/**
 * Runs the ladder: the first result at or under the target wins, else the
 * smallest of all; null when no try gave a result.
 */
export async function runLadder(rect: Rect, encode: StepEncoder): Promise<Blob | null> {
  let best: Blob | null = null;
  for (const step of ladderSteps(rect)) {
    const blob = await encode(step);
    if (!blob) continue;
    if (!best || blob.size < best.size) best = blob;
    if (blob.size <= idScanTarget) return blob;
  }
  return best;
}

/** Decodes an image file into something a canvas can draw. */
export type ImageDecoder = (file: File) => Promise<CanvasImageSource & { width: number; height: number }>;

export interface ImageWork {
  decode: ImageDecoder;
  crop: (image: CanvasImageSource & { width: number; height: number }) => Rect;
  encoder: (image: CanvasImageSource, rect: Rect) => StepEncoder;
}

/** The preparation with its canvas work given: any failure sends the file as chosen. */
export async function shrinkWith(file: File, work: ImageWork): Promise<File> {
  if (!isPreparedType(file.type)) return file;
  try {
    const image = await work.decode(file);
    const rect = work.crop(image);
    const blob = await runLadder(rect, work.encoder(image, rect));
    if (!blob) return file;
    return new File([blob], jpegName(file.name), { type: 'image/jpeg' });
  } catch {
    return file;
  }
}

// --- Sizes and texts --------------------------------------------------------

const mb = (bytes: number) => (bytes / 1_048_576).toFixed(1);

/** The refusal for a prepared file over a positive limit, or '' when it fits. */
export function sizeError(size: number, limit: number): string {
  if (!(limit > 0) || size <= limit) return '';
  return `The ID scan is ${mb(size)} MB; the server keeps up to ${mb(limit)} MB. Use a smaller photo or PDF.`;
}

/** A size in whole kilobytes, never shown as 0. */
export const kilobytes = (size: number) => Math.max(1, roundHalfUp(size / 1024));

/** What the picker says about the file it will send: a PDF by name, every image as cropped. */
export function scanNote(file: { type: string; size: number }): string {
  const k = kilobytes(file.size);
  return file.type === 'application/pdf' ? `PDF, ${k} KB will be sent.` : `Cropped, ${k} KB will be sent.`;
}

// --- Base64 -----------------------------------------------------------------

const SLICE = 32_768;

/** Bytes as standard base64, built a slice at a time so no argument list grows huge. */
export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    text += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + SLICE)));
  }
  return btoa(text);
}

export async function toBase64(file: Blob): Promise<string> {
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}

/** Stored bytes that begin like a PDF ("%P"). */
export function looksLikePdf(bytes: ArrayBuffer): boolean {
  const b = new Uint8Array(bytes, 0, Math.min(2, bytes.byteLength));
  return b.length === 2 && b[0] === 0x25 && b[1] === 0x50;
}

// --- The canvas work ----------------------------------------------------------

/** Decodes an image file; fails with the unreadable-photo text. */
export async function loadImage(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } catch {
    throw UNREADABLE_PHOTO;
  } finally {
    URL.revokeObjectURL(url);
  }
}

function canvas(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw 'no canvas';
  return [c, ctx];
}

type Drawable = CanvasImageSource & { width: number; height: number };

export function findCrop(image: Drawable): Rect {
  const W = image.width;
  const H = image.height;
  const thumb = thumbSize(W, H);
  const [, ctx] = canvas(thumb.width, thumb.height);
  ctx.drawImage(image, 0, 0, thumb.width, thumb.height);
  return cropFromPixels(ctx.getImageData(0, 0, thumb.width, thumb.height).data, thumb, W, H);
}

export function jpegBlob(c: HTMLCanvasElement, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      c.toBlob((b) => resolve(b), 'image/jpeg', quality);
    } catch {
      resolve(null);
    }
  });
}

function canvasEncoder(image: CanvasImageSource, rect: Rect): StepEncoder {
  return async (step) => {
    const [c, ctx] = canvas(step.width, step.height);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, step.width, step.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(image, rect.x, rect.y, rect.width, rect.height, 0, 0, step.width, step.height);
    return jpegBlob(c, step.quality);
  };
}

export function shrinkIdScan(file: File): Promise<File> {
  return shrinkWith(file, { decode: loadImage, crop: findCrop, encoder: canvasEncoder });
}

export interface PreparedScan {
  file: File;
  /** It went through cropping and recompression. */
  prepared: boolean;
}

/** The file to send, or the size refusal as the rejection text. */
export async function prepareIdScan(file: File, limit: number, shrink = shrinkIdScan): Promise<PreparedScan> {
  const out = await shrink(file);
  const error = sizeError(out.size, limit);
  if (error) throw error;
  return { file: out, prepared: out !== file };
}
