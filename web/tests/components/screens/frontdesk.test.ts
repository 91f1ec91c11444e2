// The Front desk in the built page, with rows from the fake core: the states
// that are hard to reach for real (a workspace without bookings, balances at
// the tolerance, several unanswered calls, a refused charge, a narrow window).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';
import { escalated, folio, hotelBoot, reservation, room, stay } from '../builders/frontdesk';

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function frontDesk(setup: FakeSetup, tab = 'Rooms', width?: number, clock = false): Promise<AppPage> {
  const app = await h.open({ boot: hotelBoot(), ...setup }, { width, clock });
  await app.page.locator('button[data-view="frontdesk"]').click();
  await app.page.locator('[data-screen="frontdesk"]').waitFor();
  await app.page.locator('.hub-tabs button', { hasText: tab }).click();
  return app;
}

describe('Front desk', () => {
  it('without bookings shows no Arrivals figure, no Bookings tab and no New booking', async () => {
    const app = await frontDesk({ tables: { hotel_rooms: [room()] } }, 'Today');
    const screen = app.page.locator('[data-screen="frontdesk"]');
    await screen.locator('.hub-kpi', { hasText: 'Departures' }).waitFor();
    expect(await screen.locator('.hub-kpi', { hasText: 'Arrivals' }).count()).toBe(0);
    expect(await screen.locator('.hub-tabs button', { hasText: 'Bookings' }).count()).toBe(0);
    expect(await screen.getByRole('button', { name: 'New booking' }).count()).toBe(0);
    expect(await screen.getByRole('region', { name: 'Arriving today' }).count()).toBe(0);
    expect(app.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    await app.close();
  });

  it('a balance of 0.004 is settled, 0.006 is owed, on the tiles and in the figure', async () => {
    const a = room({ id: 101, status: 'occupied' });
    const b = room({ id: 102, status: 'occupied' });
    const sa = stay(a, { guest_name: 'Settled Guest' });
    const sb = stay(b, { guest_name: 'Owing Guest' });
    const app = await frontDesk({ tables: { hotel_rooms: [a, b], hotel_stays: [sa, sb], hotel_folios: [folio(sa, 0.004), folio(sb, 0.006)] } });
    const owing = app.page.locator('.tile[data-room="102"]');
    await owing.locator('.owe').waitFor();
    expect(await app.page.locator('.tile[data-room="101"] .owe').count()).toBe(0);
    const figure = app.page.locator('.hub-kpi', { hasText: 'Guests owe' });
    expect(await figure.textContent()).toContain('1 folio');
    expect(await figure.getAttribute('class')).toContain('bad');
    await app.page.locator('.hub-tabs button', { hasText: 'In house' }).click();
    const list = app.page.locator('.hub-list');
    await list.getByText('Owing Guest').waitFor();
    expect(await list.locator('.amt.due').count()).toBe(1);
    await app.close();
  });

  it('three unanswered calls give one strip about the latest with (+2 more), hidden on Today', async () => {
    const r = room({ id: 305, status: 'occupied' });
    const calls = [escalated({ room_id: 305, extension: '2305', wake_time: '06:10:00' }), escalated(), escalated()];
    const app = await frontDesk({ boot: hotelBoot(['wakeup_calls']), tables: { hotel_rooms: [r], wakeup_calls: calls } });
    const strip = app.page.locator('.hub-alert');
    await strip.waitFor();
    expect(await strip.textContent()).toContain('(+2 more)');
    await app.page.locator('.hub-tabs button', { hasText: 'Today' }).click();
    await app.page.getByRole('region', { name: 'Wake-up calls' }).waitFor();
    expect(await strip.count()).toBe(0);
    await app.close();
  });

  it('a refused charge keeps what was typed; an accepted one clears the form', async () => {
    const r = room({ id: 101, status: 'occupied' });
    const s = stay(r);
    const app = await frontDesk({ tables: { hotel_rooms: [r], hotel_stays: [s], hotel_folios: [folio(s, 0)], hotel_folio_lines: [], hotel_items: [] } });
    await app.page.locator('.tile[data-room="101"]').click();
    const panel = app.page.getByRole('complementary', { name: 'Room 101' });
    await panel.getByRole('button', { name: 'Charge', exact: true }).click();
    const form = panel.getByRole('form', { name: 'Charge' });
    await form.getByLabel('Description').fill('Flowers');
    await form.getByLabel('Price').fill('12.50');
    await app.fail('perform', 'The PIN lock is on.');
    await form.getByRole('button', { name: 'Add charge' }).click();
    await panel.getByRole('alert').getByText('The PIN lock is on.').waitFor();
    expect(await form.getByLabel('Description').inputValue()).toBe('Flowers');
    expect(await form.getByLabel('Price').inputValue()).toBe('12.50');

    await app.fail('perform', null);
    await form.getByRole('button', { name: 'Add charge' }).click();
    await form.waitFor({ state: 'detached' });
    const sent = (await app.calls('perform')).at(-1)!.args as Record<string, unknown>;
    expect(sent.action).toBe('folio.charge');
    expect(sent.body).toEqual({ stay_id: s.id, item_id: null, description: 'Flowers', quantity: 1, unit_price: 12.5 });
    await panel.getByRole('button', { name: 'Charge', exact: true }).click();
    expect(await panel.getByRole('form', { name: 'Charge' }).getByLabel('Description').inputValue()).toBe('');
    await app.close();
  });

  it('clicking the selected tile closes the panel; during a walk-in a vacant room opens the check-in form', async () => {
    const vacant = room({ id: 106 });
    const busy = room({ id: 101, status: 'occupied' });
    const app = await frontDesk({ tables: { hotel_rooms: [busy, vacant], hotel_stays: [stay(busy)] } });
    const tile = app.page.locator('.tile[data-room="106"]');
    await tile.click();
    const panel = app.page.getByRole('complementary', { name: 'Room 106' });
    await panel.getByText('Vacant').waitFor();
    await tile.click();
    await panel.waitFor({ state: 'detached' });

    await app.page.getByRole('button', { name: 'Walk-in', exact: true }).click();
    await app.page.getByText('Pick a ready room for the walk-in guest').waitFor();
    await app.page.locator('.tile[data-room="106"]').click();
    await panel.getByRole('form', { name: 'Walk-in check-in' }).waitFor();
    expect(await panel.getByLabel('Adults').inputValue()).toBe('1');
    expect(await panel.getByLabel('Children').inputValue()).toBe('0');
    await app.close();
  });

  it('a booked arrival is placed from Today into a room and checked in with its booking’s details', async () => {
    const booking = reservation();
    const mine = reservation({ _rid: 'local:b1', id: null, guest_name: 'Booked Here' });
    const r = room({ id: 106 });
    const app = await frontDesk({ boot: hotelBoot(['hotel_reservations']), tables: { hotel_rooms: [r], hotel_reservations: [booking, mine] } }, 'Today');
    const arriving = app.page.getByRole('region', { name: 'Arriving today' });
    await arriving.getByText('Booked Here').waitFor();
    // A booking made on this PC waits for the server before it can be checked in.
    expect(await arriving.getByRole('button', { name: 'Check in' }).count()).toBe(1);
    await arriving.getByRole('button', { name: 'Check in' }).click();
    await app.page.getByText('Pick a room for Kofi Mensah (Double)').waitFor();
    await app.page.locator('.tile[data-room="106"]').click();
    const form = app.page.getByRole('form', { name: `Arrival — ${booking.reference}` });
    await form.waitFor();
    expect(await form.getByLabel('Guest name').inputValue()).toBe('Kofi Mensah');
    expect(await form.getByLabel('Children').inputValue()).toBe('1');
    expect(await form.getByLabel('Departure').inputValue()).toBe('2999-01-03');
    await form.getByRole('button', { name: 'Check in booking' }).click();
    await form.waitFor({ state: 'detached' });
    const sent = (await app.calls('perform')).at(-1)!.args as Record<string, any>;
    expect(sent.action).toBe('stay.arrive');
    expect(sent.label).toBe('Arrival: Kofi Mensah → room 106');
    expect(sent.body).toMatchObject({ reservation_id: booking.id, room_id: 106, advance: {} });
    expect(sent.body.ref).toMatch(/^local:/);
    expect(sent.patches.map((p: { key: string }) => p.key)).toEqual(['hotel_stays', 'hotel_rooms', 'hotel_reservations']);
    await app.close();
  });

  it('a task’s age moves on with the clock, not only when rows change', async () => {
    // The fake bootstrap has no clock offset: server time is UTC.
    const created = new Date(Date.now() - 59 * 60_000 - 10_000).toISOString().slice(0, 19).replace('T', ' ');
    const r = room({ id: 103, status: 'dirty' });
    const task = { _rid: '900', _pending: 0, id: 900, room_id: 103, kind: 'clean', status: 'open', created_at: created };
    const app = await frontDesk({ tables: { hotel_rooms: [r], hotel_room_tasks: [task] } }, 'Housekeeping', undefined, true);
    const item = app.page.locator('.hub-list .hub-item', { hasText: 'Clean' });
    await item.getByText('Anyone · waiting 59m').waitFor();
    await app.page.clock.runFor(60_000);
    await item.getByText('Anyone · waiting 1h 0m').waitFor();
    await app.close();
  });

  it('fits a 900 px window with the panel open', async () => {
    const rooms = Array.from({ length: 30 }, (_, i) => room({ id: 200 + i, floor_label: String(1 + Math.floor(i / 10)) }));
    const app = await frontDesk({ tables: { hotel_rooms: rooms, hotel_stays: [stay(rooms[0], { guest_name: 'A guest with a rather long name indeed' })] } }, 'Rooms', 900);
    await app.page.locator('.tile[data-room="200"]').click();
    await app.page.getByRole('complementary', { name: 'Room 200' }).waitFor();
    const overflow = await app.page.locator('.page[data-view="frontdesk"]').evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await app.close();
  });
});
