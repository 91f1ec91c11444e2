// The Meetings screen in the built page with the fake core: the rooms from
// the bootstrap, their counts from the roster answers (polled), the join
// buttons and their reasons, the quality tiers and the empty state. Calls
// into rooms are made for real in the end-to-end tests.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppHarness, type AppPage, type FakeSetup } from '../layout/app_page';

const tiers = [
  { tier: 'low', label: 'Low', detail: 'For slow connections', width: 320, height: 240, framerate: 15, maxBitrateKbps: 250 },
  { tier: 'medium', label: 'Medium', detail: 'Good for most rooms', width: 640, height: 480, framerate: 24, maxBitrateKbps: 600 },
  { tier: 'high', label: 'High', detail: 'Needs a fast connection', width: 1280, height: 720, framerate: 30, maxBitrateKbps: 1500 }
];
const rooms = [
  { extension: '800', name: 'Team room', video: true, recording: true },
  { extension: '801', name: 'Voice room', video: false, pin: true },
  { extension: '802', name: 'Board room', video: true }
];
const boot = (meetings: unknown, softphone: unknown = { ok: false, message: 'Your plan has no phone.' }) => ({
  user: { id: 7, display_name: 'Ana Reyes', extension: '204' },
  tables: {},
  actions: {},
  softphone,
  meetings
});
const roster = (count: number, full = false) => ({ count, full, readable: true, participants: [] });

const h = new AppHarness();
beforeAll(() => h.start(), 60_000);
afterAll(() => h.stop());

async function meetings(setup: FakeSetup, clock = false): Promise<AppPage> {
  const app = await h.open(setup, { clock });
  // The page's clock stands still from here on, however long the machine
  // takes: only the test moves it on.
  if (clock) await app.page.clock.pauseAt(await app.page.evaluate(() => Date.now() + 60_000));
  await app.page.locator('button[data-view="meetings"]').click();
  await app.page.locator('.meetings').waitFor();
  return app;
}

describe('Meetings screen', () => {
  it('without rooms offers to set one up in the web console and asks for no roster', async () => {
    const app = await meetings({ boot: boot({ rooms: [], tiers, maxParticipants: 6 }) });
    const screen = app.page.locator('.meetings');
    await screen.getByText('No meeting rooms are set up yet.').waitFor();
    await screen.getByText('A room is an extension people dial to land in the same call.', { exact: false }).waitFor();
    await screen.getByRole('button', { name: 'Set up a meeting room' }).click();
    await expect.poll(async () => (await app.calls('open_web')).map((c) => c.args)).toEqual([{ path: '/admin/meeting-rooms' }]);
    expect(await app.calls('meeting_roster')).toEqual([]);
    await app.close();
  });

  it('shows each room with its count, tags and join buttons, and why joining is not possible', async () => {
    const app = await meetings({
      boot: boot({ rooms, tiers, maxParticipants: 8 }),
      rosters: { '800': roster(3), '801': roster(8, true), '802': { error: 'Could not reach the server (refused)' } }
    });
    const card = (ext: string) => app.page.locator(`.meetings li[data-room="${ext}"]`);
    await card('800').locator('[data-room-count]').waitFor();
    expect(await card('800').locator('.mark').textContent()).toBe('3in the room');
    expect(await card('800').getAttribute('class')).toContain('busy');
    expect(await card('800').textContent()).toContain('Dial 800 · up to 8 people');
    const tags = (ext: string) => card(ext).locator('.tags .pill').evaluateAll((p) => p.map((x) => x.textContent?.trim()));
    expect(await tags('800')).toEqual(['Recorded']);
    await card('801').getByText('Full', { exact: true }).waitFor();
    expect(await tags('801')).toEqual(['Voice only', 'PIN', 'Full']);
    // A failed roster leaves the room without a count, and says nothing.
    expect(await card('802').locator('[data-room-count]').count()).toBe(0);
    expect(await card('802').getAttribute('class')).not.toContain('busy');

    // Video is not allowed for this account: no room offers it, and the note says where to turn it on.
    expect(await app.page.locator('.meetings').getByRole('button', { name: 'Join with video' }).count()).toBe(0);
    expect(await app.page.locator('.meetings .video-note').textContent()).toContain(
      'Video calling is not turned on for extension 204 — you can join by voice. An administrator turns it on under Staff → SIP settings.'
    );
    for (const ext of ['800', '801', '802']) {
      const voice = card(ext).getByRole('button', { name: 'Voice' });
      expect(await voice.isDisabled()).toBe(true);
      expect(await voice.getAttribute('title')).toBe('Your plan has no phone.');
    }
    expect((await app.calls('meeting_roster')).slice(0, 3).map((c) => c.args.extension)).toEqual(['800', '801', '802']);
    await app.close();
  });

  it('reads the counts again every ten seconds, one room after the other', async () => {
    const app = await meetings({ boot: boot({ rooms: rooms.slice(0, 2), tiers, maxParticipants: 6 }), rosters: { '800': roster(1) } }, true);
    const count = app.page.locator('.meetings li[data-room="800"] [data-room-count]');
    await app.page.clock.runFor(100);
    await count.waitFor();
    expect(await count.textContent()).toBe('1');
    await expect.poll(async () => (await app.calls('meeting_roster')).length).toBe(2);
    await app.page.evaluate(() => ((window as any).__fake.state.rosters['800'] = { count: 4, full: false, participants: [] }));
    await app.page.clock.runFor(9_000);
    expect((await app.calls('meeting_roster')).length).toBe(2);
    await app.page.clock.runFor(1_100);
    await expect.poll(() => count.textContent()).toBe('4');
    await expect.poll(async () => (await app.calls('meeting_roster')).map((c) => c.args.extension)).toEqual(['800', '801', '800', '801']);
    await app.close();
  });

  it('chooses the video quality from the tiers, each with its detail as tooltip', async () => {
    const app = await meetings({ boot: boot({ rooms, tiers, maxParticipants: 6, defaultTier: 'low' }) });
    const seg = app.page.locator('.meetings .seg');
    const on = () => seg.locator('button.on').textContent();
    await expect.poll(on).toBe('Low');
    expect(await seg.locator('button').evaluateAll((b) => b.map((x) => [x.textContent?.trim(), x.getAttribute('title')]))).toEqual([
      ['Low', 'For slow connections'],
      ['Medium', 'Good for most rooms'],
      ['High', 'Needs a fast connection']
    ]);
    await seg.getByRole('button', { name: 'High' }).click();
    await expect.poll(on).toBe('High');
    expect(await app.page.locator('.meetings .hub-title').textContent()).toContain('Up to 6 people in a room, video and voice');
    await app.close();
  });

  it('without a phone in the bootstrap says the phone is not connected', async () => {
    const app = await meetings({ boot: { ...boot({ rooms, tiers, maxParticipants: 6 }), softphone: undefined } });
    const voice = app.page.locator('.meetings li[data-room="800"]').getByRole('button', { name: 'Voice' });
    await voice.waitFor();
    expect(await voice.getAttribute('title')).toBe('The phone is not connected');
    await app.close();
  });
});
