// The live figures give what homeFigures gives, and an answer recomputes only
// the fields built from it.
import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { Row } from '$lib/api';
import type { Answer } from './home_figures';
import { liveFigures } from './home_figures_live.svelte';
import { homeFigures, type Answers, type HomeContext } from './home_model';
import { HOME_QUERY_NAMES, type HomeQueryName } from './home_queries';

const answer = (rows: Row[], total = rows.length): Answer => ({ rows, total, ready: true });
const ctx: HomeContext = {
  today: '2031-03-12',
  nowHour: 10,
  has: () => true,
  can: () => true,
  user: { id: 11, displayName: 'Maria Costa', extension: '204' },
  presenceStates: [{ state: 'available', label: 'Available', colour: '#2e9d5b' }]
};

/** Answers that a test replaces one by one, as live queries' answers are. */
function liveAnswers(start: Answers) {
  const now = $state<Answers>({ ...start });
  const answers: Answers = {};
  for (const name of HOME_QUERY_NAMES) Object.defineProperty(answers, name, { get: () => now[name], enumerable: true });
  const set = (name: HomeQueryName, a: Answer) => {
    now[name] = a;
  };
  return { answers, set };
}

const day: Answers = {
  activeRooms: answer([{ id: 1, room_number: '101', status: 'dirty' }, { id: 2, room_number: '102', status: 'ready' }]),
  inHouseStays: answer([{ id: 9, adults: 2, children: 0, expected_checkout: '2031-03-12 11:00:00' }]),
  inHouseFolios: answer([{ stay_id: 9, balance: 40.5 }]),
  openOrders: answer([{ order_type: 'dine_in', table_id: 3 }]),
  paymentsToday: answer([{ amount: 120.5, method: 'cash' }]),
  callsToday: answer([], 4),
  answeredCalls: answer([{ duration: 90 }], 3)
};

describe('live figures', () => {
  it('are the figures homeFigures computes, before and after an answer', () => {
    const live = liveAnswers(day);
    const destroy = $effect.root(() => {
      const f = liveFigures(live.answers, ctx);
      expect({ ...f }).toEqual(homeFigures(day, ctx));
      live.set('paymentsToday', answer([{ amount: 10, method: 'card' }], 2));
      flushSync();
      expect({ ...f }).toEqual(homeFigures({ ...day, paymentsToday: answer([{ amount: 10, method: 'card' }], 2) }, ctx));
    });
    destroy();
  });

  it.each<[string, HomeQueryName, (keyof ReturnType<typeof homeFigures>)[]]>([
    ['payments today', 'paymentsToday', ['receivedToday']],
    ['rooms', 'activeRooms', ['roomMix', 'occupancy']],
    ['stays', 'inHouseStays', ['guestsInHouse', 'occupancy', 'folioBalance']]
  ])('a new answer of %s redraws only what reads it', (_, name, moved) => {
    const live = liveAnswers(day);
    const runs: Record<string, number> = {};
    const watched = ['receivedToday', 'roomMix', 'occupancy', 'guestsInHouse', 'folioBalance', 'callColumns', 'openByType'] as const;
    const destroy = $effect.root(() => {
      const f = liveFigures(live.answers, ctx);
      for (const key of watched) {
        runs[key] = 0;
        $effect(() => {
          void f[key];
          runs[key]++;
        });
      }
    });
    flushSync();
    live.set(name, answer([]));
    flushSync();
    expect(Object.fromEntries(watched.map((k) => [k, runs[k]]))).toEqual(
      Object.fromEntries(watched.map((k) => [k, moved.includes(k) ? 2 : 1]))
    );
    destroy();
  });
});
