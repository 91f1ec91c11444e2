// Bookings and a stay's ID-scan line in Chromium with the fake core: the
// form's checks and the advance it sends, rows made on this PC without
// actions, a cancel without a reason, and a stored scan viewed as an image
// or found to be a PDF. The ID-scan preparation runs on real images here.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openPage, type OpenPage } from '../harness';
import { bookingsBoot, items, ratePlans, reservation, roomTypes, stay } from '../builders/bookings';

const FAKE = readFileSync(join(__dirname, '../layout/fake_core.js'), 'utf8');

let browser: Browser;
const opened: OpenPage[] = [];
beforeAll(async () => {
  browser = await launchBrowser();
}, 60_000);
afterAll(async () => {
  for (const o of opened) await o.close();
  await browser?.close();
});

async function mounted(props: Record<string, unknown>, setup: Record<string, unknown>): Promise<Page> {
  const o = await openPage(browser, {
    site: 'fixture',
    bridgeScript: FAKE,
    initScripts: [`window.__fakeSetup = ${JSON.stringify({ boot: bookingsBoot(), ...setup })};`]
  });
  opened.push(o);
  const page = o.page;
  await page.waitForFunction(() => (window as any).__ready);
  await page.evaluate(() => (window as any).__startStore());
  await page.evaluate((p) => (window as any).__mount(p), props);
  return page;
}

const performs = (page: Page) =>
  page.evaluate(() => (window as any).__fake.calls.filter((c: any) => c.cmd === 'perform').map((c: any) => c.args));

const tables = (rows: Record<string, unknown>[]) => ({
  tables: { hotel_reservations: rows, hotel_room_types: roomTypes, hotel_items: items, hotel_rate_plans: ratePlans }
});

describe('Bookings', () => {
  it('checks the form, then books with every field, the advance too while paying on arrival', async () => {
    const page = await mounted({ widget: 'bookings' }, tables([]));
    const bk = page.locator('.bk');
    await bk.getByText('No bookings here.').waitFor();
    await bk.getByRole('button', { name: 'New booking' }).click();
    const form = bk.getByRole('form', { name: 'New booking' });
    await form.getByRole('button', { name: 'Book' }).click();
    await bk.getByRole('alert').getByText('A name is needed for the booking.').waitFor();
    await form.getByLabel('Guest name').fill('Zoë Brandt');
    await form.getByRole('button', { name: 'Book' }).click();
    await bk.getByRole('alert').getByText('Choose a room type.').waitFor();
    expect(await performs(page)).toEqual([]);

    // The type list: bookable types by their item's name, else the code.
    expect(await form.getByLabel('Room type').locator('option').allTextContents()).toEqual(['—', 'Double room', 'SGL']);
    await form.getByLabel('Room type').selectOption({ label: 'Double room' });
    await form.getByLabel('Guest pays on arrival').uncheck();
    await form.getByLabel('Advance').fill('80');
    await form.getByLabel('Paid by').selectOption('card');
    await form.getByLabel('Guest pays on arrival').check();
    expect(await form.getByLabel('Advance').count()).toBe(0);
    await form.getByRole('button', { name: 'Book' }).click();
    await form.waitFor({ state: 'detached' });
    const [sent] = await performs(page);
    expect(sent.action).toBe('reservation.book');
    expect(sent.body.fields).toMatchObject({ guest_name: 'Zoë Brandt', room_type_id: '2', pay_on_arrival: 1, advance_amount: 80, advance_method: 'card' });
    expect(sent.patches[0].values).toMatchObject({ reference: '(pending)', type_name: 'Double room', room_type_id: 2 });
  });

  it('offers no actions on a booking made here, and a cancel without a reason sends nothing', async () => {
    const mine = reservation({ _rid: 'local:abc', id: null, reference: '(pending)', guest_name: 'Zoë Brandt', _pending: 1, total: null, nights: null });
    const theirs = reservation({ guest_name: 'Grace Kim', status: 'hold' });
    const page = await mounted({ widget: 'bookings' }, tables([mine, theirs]));
    const bk = page.locator('.bk');
    const local = bk.locator('.item', { hasText: 'Zoë Brandt' });
    await local.getByText('waiting to send').waitFor();
    expect(await local.getByRole('button').count()).toBe(0);

    const grace = bk.locator('.item', { hasText: 'Grace Kim' });
    expect(await grace.locator('.pill').getAttribute('class')).toContain('warn');
    page.once('dialog', (d) => {
      expect(d.message()).toBe("Cancel Grace Kim's booking — reason?");
      void d.accept('');
    });
    await grace.getByRole('button', { name: 'Cancel' }).click();
    page.once('dialog', (d) => void d.dismiss());
    await grace.getByRole('button', { name: 'Cancel' }).click();
    await grace.getByRole('button', { name: 'No-show' }).click();
    await page.waitForFunction(() => (window as any).__fake.calls.some((c: any) => c.cmd === 'perform'));
    const sent = await performs(page);
    expect(sent.map((s: any) => [s.action, s.body.reason])).toEqual([['reservation.noshow', '']]);

    // Without a Front desk around it, Arrive says the check-in form is not here.
    await grace.getByRole('button', { name: 'Arrive' }).click();
    await bk.getByRole('alert').getByText('The check-in form is not available yet', { exact: false }).waitFor();
  });

  it('finds part of a phone number and the whole list again when cleared', async () => {
    const page = await mounted({ widget: 'bookings' }, tables([reservation({ guest_name: 'Ravi Shah', guest_phone: '+91 99870 44556' }), reservation({ guest_name: 'Emma Jansen', guest_phone: '+31 6 1234 5678' })]));
    const bk = page.locator('.bk');
    await bk.locator('.item').nth(1).waitFor();
    await bk.getByLabel('Search bookings').fill('44556');
    await page.waitForFunction(() => document.querySelectorAll('.bk .item').length === 1);
    expect(await bk.locator('.item').textContent()).toContain('Ravi Shah');
    await bk.getByLabel('Search bookings').fill('');
    await page.waitForFunction(() => document.querySelectorAll('.bk .item').length === 2);
  });
});

// A stored file served for media_get, the rest left to the fake core.
async function serveMedia(page: Page, bytes: number[] | null, error = '') {
  await page.evaluate(
    ([b, e]) => {
      const bridge = (window as any).__dormelux;
      const inner = bridge.invoke.bind(bridge);
      bridge.invoke = (cmd: string, args: unknown) => {
        if (cmd !== 'media_get') return inner(cmd, args);
        (window as any).__fake.calls.push({ cmd, args });
        return e ? Promise.reject(e) : Promise.resolve(new Uint8Array(b as number[]).buffer);
      };
    },
    [bytes, error] as const
  );
}

describe('a stay ID scan', () => {
  it('views a stored image in the full-window viewer, and a click closes it', async () => {
    const page = await mounted({ widget: 'stayidscan', stay: stay({ id: 503, id_doc_name: 'passport-luca.jpg' }) }, {});
    const png = await page.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 40;
      c.height = 30;
      c.getContext('2d')!.fillRect(5, 5, 20, 10);
      const blob: Blob = await new Promise((r) => c.toBlob((b) => r(b!), 'image/png'));
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    });
    await serveMedia(page, png);
    await page.getByRole('button', { name: 'Replace' }).waitFor();
    await page.getByRole('button', { name: 'View' }).click();
    const img = page.getByRole('img', { name: 'Guest ID scan' });
    await img.waitFor();
    await page.waitForFunction(() => (document.querySelector('.viewer img') as HTMLImageElement)?.naturalWidth === 40);
    const media = await page.evaluate(() => (window as any).__fake.calls.filter((c: any) => c.cmd === 'media_get').map((c: any) => c.args));
    expect(media).toEqual([{ kind: 'iddoc', id: 503 }]);
    await img.click();
    await img.waitFor({ state: 'detached' });
  });

  it.each([
    ['a PDF shows the note instead of a viewer', [0x25, 0x50, 0x44, 0x46], '', 'This scan is a PDF. Open it from the stay on the web admin.'],
    ['a missing file shows the core text', null, 'This is no longer on the server.', 'This is no longer on the server.']
  ])('%s', async (_what, bytes, error, text) => {
    const page = await mounted({ widget: 'stayidscan', stay: stay({ id_doc_name: 'scan.pdf' }) }, { boot: bookingsBoot({ vocab: { id_scan: false } }) });
    await serveMedia(page, bytes, error);
    await page.getByRole('button', { name: 'View' }).click();
    await page.getByText(text).waitFor();
    expect(await page.getByRole('img', { name: 'Guest ID scan' }).count()).toBe(0);
    // The offer is off: a stored scan can be seen but not replaced.
    expect(await page.getByRole('button', { name: 'Replace' }).count()).toBe(0);
  });

  it('attaches a chosen PDF as chosen, and a waiting scan shows its name without View', async () => {
    const page = await mounted({ widget: 'stayidscan', stay: stay({ _rid: 'local:s1', id: null, id_doc_name: null }) }, {});
    await page.getByRole('button', { name: 'Attach' }).click();
    await page.locator('input[type=file]').setInputFiles({ name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 ' + 'x'.repeat(291)) });
    await page.getByText('PDF, 1 KB will be sent.').waitFor();
    expect(await page.getByRole('img', { name: 'ID scan preview' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Keep this scan' }).click();
    await page.getByRole('button', { name: 'Keep this scan' }).waitFor({ state: 'detached' });
    const [sent] = await performs(page);
    expect(sent.action).toBe('stay.id_scan');
    expect(sent.body).toEqual({ stay_id: '@ref:local:s1', name: 'scan.pdf', data: Buffer.from('%PDF-1.4 ' + 'x'.repeat(291)).toString('base64') });
    expect(sent.label).toBe('ID scan: Luca Moretti (room 105)');
    expect(sent.patches).toEqual([{ key: 'hotel_stays', row_id: 'local:s1', values: { id_doc_name: 'scan.pdf', id_doc_size: 300 } }]);

    await page.evaluate((p) => (window as any).__mount(p), { widget: 'stayidscan', stay: stay({ _pending: 1, id_doc_name: 'scan.pdf' }) });
    await page.getByText('Waiting to send').waitFor();
    expect(await page.getByRole('button', { name: 'View' }).count()).toBe(0);
  });
});

describe('the ID-scan picker', () => {
  it.each([
    ['a TIFF is sent as chosen and announced like every image', { name: 'id.tiff', mimeType: 'image/tiff', buffer: Buffer.alloc(3072, 7) }, 'Cropped, 3 KB will be sent.'],
    ['a file over the limit is refused and never kept', { name: 'big.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(1_572_864, 1) }, 'The ID scan is 1.5 MB; the server keeps up to 1.0 MB. Use a smaller photo or PDF.']
  ])('%s', async (_what, file, note) => {
    const boot = bookingsBoot({ vocab: { id_scan: true, id_scan_max: 1_048_576 } });
    const page = await mounted({ widget: 'stayidscan', stay: stay() }, { boot });
    await page.getByRole('button', { name: 'Attach' }).click();
    await page.locator('input[type=file]').setInputFiles(file);
    await page.getByText(note).waitFor();
    const keep = page.getByRole('button', { name: 'Keep this scan' });
    expect(await keep.isDisabled()).toBe(file.mimeType === 'application/pdf');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Attach' }).waitFor();
    expect(await performs(page)).toEqual([]);
  });
});

describe('the ID-scan preparation on real images', () => {
  it('brings a 3 MB PNG photo to at most 512,000 bytes as a JPEG', async () => {
    const page = await mounted({ widget: 'icons', names: [] }, {});
    const out = await page.evaluate(async () => {
      // A 1200 × 900 photo of colour noise, which PNG cannot squeeze: over 3 MB.
      const c = document.createElement('canvas');
      c.width = 1200;
      c.height = 900;
      const ctx = c.getContext('2d')!;
      const img = ctx.createImageData(1200, 900);
      for (let i = 0; i < img.data.length; i += 65536) crypto.getRandomValues(img.data.subarray(i, i + 65536));
      for (let i = 3; i < img.data.length; i += 4) img.data[i] = 255;
      ctx.putImageData(img, 0, 0);
      const blob: Blob = await new Promise((r) => c.toBlob((b) => r(b!), 'image/png'));
      const file = new File([blob], 'passport.png', { type: 'image/png' });
      const { file: prepared, prepared: was } = await (window as any).__prepareIdScan(file, 2097152);
      const bmp = await createImageBitmap(prepared);
      return { inSize: file.size, outSize: prepared.size, name: prepared.name, type: prepared.type, was, w: bmp.width, h: bmp.height };
    });
    expect(out.inSize).toBeGreaterThan(3_000_000);
    expect(out.outSize).toBeLessThanOrEqual(512_000);
    expect([out.name, out.type, out.was]).toEqual(['passport.jpg', 'image/jpeg', true]);
    // Busy everywhere, so the whole picture is kept, in its shape.
    expect(out.w).toBeLessThanOrEqual(1200);
    expect(Math.abs(out.w / out.h - 4 / 3)).toBeLessThan(0.02);
  });
});
