// Home's model: every figure the headline, the attention strip and the cards
// show, computed group by group from what the queries answered and the few facts
// of the workspace (tables, actions, user) the screen is given.
import type { Row } from '$lib/api';
import type { ChartCol, ChartPoint, ChartSeg } from '$lib/components/charts/chart_util';
import { formatMoney } from '$lib/money';
import { missedDay } from '$lib/wakeups/wakeup_kit';
import {
  arrivalColumns,
  billFigures,
  callColumns,
  callFigures,
  coversToday,
  customersOwe,
  dueOut,
  folioBalance,
  guestsInHouse,
  kitchenMix,
  lowStock,
  methodMix,
  myPresence,
  occupancy,
  openByType,
  orderColumns,
  overdueInvoices,
  plural,
  presenceMix,
  receivedPoints,
  receivedToday,
  roomMix,
  roomOrExtension,
  roomsToClean,
  suppliersOwed,
  tablesInUse,
  availableColleagues,
  NONE,
  type Answer,
  type PresenceState
} from './home_figures';
import type { HomeQueryName } from './home_queries';

export type Answers = Partial<Record<HomeQueryName, Answer>>;

export interface HomeUser {
  id: number;
  displayName: string;
  extension: string;
}

/** What Home knows of the workspace besides its rows. */
export interface HomeContext {
  today: string;
  nowHour: number;
  has: (table: string) => boolean;
  can: (action: string) => boolean;
  user: HomeUser | null;
  presenceStates: PresenceState[];
}

export interface HomeFigures {
  activeRooms: number;
  inHouse: number;
  arrivalsToday: number;
  openRoomTasks: number;
  occupancy: number;
  guestsInHouse: number;
  dueOut: number;
  roomsToClean: number;
  folioBalance: number;
  roomMix: ChartSeg[];
  arrivalColumns: ChartCol[];
  arrivalRoomsWeek: number;
  activeWakeups: number;
  nextWakeup: Row | undefined;
  missedWakeupCount: number;
  missedWakeups: { key: string; text: string }[];
  openOrders: number;
  openByType: string;
  ordersToday: number;
  billedTodayCount: number;
  billedTodayAmount: number;
  unpaidBills: number;
  unpaidAmount: number;
  /** Bills already paid in part that still owe: a settlement the server found short. */
  shortBills: number;
  shortAmount: number;
  tablesInUse: number;
  activeTables: number;
  coversToday: number;
  orderColumns: ChartCol[];
  kitchenMix: ChartSeg[];
  linesReady: number;
  callsToday: number;
  answeredToday: number;
  missedToday: number;
  talkTimeToday: string;
  callColumns: ChartCol[];
  newVoicemail: number;
  activeColleagues: number;
  availableColleagues: number;
  presenceMix: ChartSeg[];
  myRow: Row | undefined;
  myPresence: PresenceState | undefined;
  customersOwe: number;
  openInvoices: number;
  overdueInvoices: number;
  suppliersOwed: number;
  openSupplierBills: number;
  receivedToday: number;
  paymentsToday: number;
  receivedPoints: ChartPoint[];
  receivedWeek: number;
  methodMix: ChartSeg[];
  lowStock: string[];
  openTills: Answer;
}

type Q = (name: HomeQueryName) => Answer;

/**
 * The figures in groups, each computed from the few answers it reads: a
 * screen that keeps one derived value per group recomputes, on an answer,
 * only the groups (and so the cards) built from that query.
 */
export const FIGURE_PARTS: readonly ((q: Q, ctx: HomeContext) => Partial<HomeFigures>)[] = [
  (q) => {
    const rooms = q('activeRooms');
    return { activeRooms: rooms.total, roomsToClean: roomsToClean(rooms.rows), roomMix: roomMix(rooms.rows) };
  },
  (q, ctx) => {
    const stays = q('inHouseStays');
    return { inHouse: stays.total, guestsInHouse: guestsInHouse(stays.rows), dueOut: dueOut(stays.rows, ctx.today) };
  },
  (q) => ({ occupancy: occupancy(q('activeRooms'), q('inHouseStays')) }),
  (q) => ({ folioBalance: folioBalance(q('inHouseFolios').rows, q('inHouseStays').rows) }),
  (q) => ({ arrivalsToday: q('arrivalsToday').total }),
  (q) => ({ openRoomTasks: q('openRoomTasks').total }),
  (q) => {
    const arrivals = arrivalColumns(q('arrivalsWeek').rows);
    return { arrivalColumns: arrivals.cols, arrivalRoomsWeek: arrivals.rooms };
  },
  (q) => ({ activeWakeups: q('nextWakeup').total, nextWakeup: q('nextWakeup').rows[0] }),
  (q) => {
    const rooms = q('activeRooms').rows;
    return {
      missedWakeupCount: q('missedWakeups').total,
      missedWakeups: q('missedWakeups').rows.map((r, i) => ({
        key: String(r._rid ?? r.id ?? i),
        text: `${roomOrExtension(r, rooms)} did not answer the ${String(r.wake_time ?? '').slice(0, 5)} wake-up call${missedDay(r)}`
      }))
    };
  },
  (q) => {
    const open = q('openOrders');
    return { openOrders: open.total, openByType: openByType(open.rows), tablesInUse: tablesInUse(open.rows) };
  },
  (q, ctx) => {
    const orders = q('ordersToday');
    return { ordersToday: orders.total, coversToday: coversToday(orders.rows), orderColumns: orderColumns(orders.rows, ctx.nowHour) };
  },
  (q) => {
    const bills = billFigures(q('billsToday').rows, q('unpaidBills').rows);
    return {
      billedTodayCount: bills.billedToday.length,
      billedTodayAmount: bills.billedTodayAmount,
      unpaidBills: bills.unpaid.length,
      unpaidAmount: bills.unpaidAmount,
      shortBills: bills.short.length,
      shortAmount: bills.shortAmount
    };
  },
  (q) => ({ activeTables: q('activeTables').total }),
  (q) => ({
    kitchenMix: kitchenMix(q('linesNotSent').total, q('linesCooking').total, q('linesReady').total),
    linesReady: q('linesReady').total
  }),
  (q, ctx) => ({
    callsToday: q('callsToday').total,
    ...callFigures(q('callsToday'), q('answeredCalls')),
    callColumns: callColumns(q('callsToday').rows, ctx.nowHour)
  }),
  (q) => ({ newVoicemail: q('newVoicemail').total }),
  (q, ctx) => {
    const colleagues = q('activeColleagues');
    return {
      activeColleagues: colleagues.total,
      availableColleagues: availableColleagues(colleagues.rows),
      presenceMix: presenceMix(colleagues.rows, ctx.presenceStates)
    };
  },
  (q, ctx) => {
    const myRow = q('myDirectoryRow').rows[0];
    return { myRow, myPresence: myPresence(myRow, ctx.presenceStates) };
  },
  (q, ctx) => {
    const open = q('openInvoices');
    return { customersOwe: customersOwe(open.rows), openInvoices: open.total, overdueInvoices: overdueInvoices(open.rows, ctx.today).length };
  },
  (q) => ({ suppliersOwed: suppliersOwed(q('openSupplierBills').rows), openSupplierBills: q('openSupplierBills').total }),
  (q) => {
    const payments = q('paymentsToday');
    return { receivedToday: receivedToday(payments.rows), paymentsToday: payments.total, methodMix: methodMix(payments.rows) };
  },
  (q) => {
    const received = receivedPoints(q('paymentsWeek').rows);
    return { receivedPoints: received.pts, receivedWeek: received.week };
  },
  (q) => ({ lowStock: lowStock(q('reorderItems').rows, q('stockOnHand').rows) }),
  (q) => ({ openTills: q('openTills') })
];

/** The answer of one query, or none yet. */
export function answerOf(a: Answers): Q {
  return (name) => a[name] ?? NONE;
}

/** A query has answered: a synced mirror answers ready even when it has nothing, one still syncing with what it holds. */
export function answered(x: Answer | undefined): boolean {
  return x !== undefined && (x.ready === true || x.total !== 0 || x.rows.length !== 0);
}

/** Every one of the queries `names` has answered. */
export function allAnswered(a: Answers, names: readonly HomeQueryName[]): boolean {
  return names.every((n) => answered(a[n]));
}

export function homeFigures(a: Answers, ctx: HomeContext): HomeFigures {
  const q = answerOf(a);
  return Object.assign({}, ...FIGURE_PARTS.map((part) => part(q, ctx))) as HomeFigures;
}

// ------------------------------------------------------------ the headline

/** A run of the lead paragraph; counts and amounts are bold. */
export interface Run {
  text: string;
  bold?: boolean;
}

/** The lead paragraph's sentences, each a list of runs; empty when none applies. */
export function leadSentences(f: HomeFigures, has: (t: string) => boolean): Run[][] {
  const out: Run[][] = [];
  if (has('hotel_rooms') && f.activeRooms !== 0) {
    out.push([
      { text: plural(f.guestsInHouse, 'guest'), bold: true },
      { text: ' in house, ' },
      { text: `${f.occupancy}%`, bold: true },
      { text: ' of rooms occupied and ' },
      { text: String(f.arrivalsToday), bold: true },
      { text: ` ${f.arrivalsToday === 1 ? 'arrival' : 'arrivals'} today.` }
    ]);
  }
  if (has('restaurant_orders')) {
    out.push([
      { text: 'The restaurant has ' },
      { text: String(f.openOrders), bold: true },
      { text: ` open ${f.openOrders === 1 ? 'order' : 'orders'} and has billed ` },
      { text: formatMoney(f.billedTodayAmount), bold: true },
      { text: ' today.' }
    ]);
  }
  if (has('calls')) {
    const s: Run[] = [
      { text: String(f.callsToday), bold: true },
      { text: ` ${f.callsToday === 1 ? 'call' : 'calls'} so far` }
    ];
    if (f.missedToday !== 0) s.push({ text: ', ' }, { text: String(f.missedToday), bold: true }, { text: ' not answered' });
    s.push({ text: '.' });
    out.push(s);
  }
  if (has('acct_payments')) {
    out.push([{ text: formatMoney(f.receivedToday), bold: true }, { text: ' received today.' }]);
  }
  return out;
}

/** The lead paragraph as plain text, sentences joined by one blank. */
export function leadText(sentences: Run[][]): string {
  return sentences.map((s) => s.map((r) => r.text).join('')).join(' ');
}

export type Tone = 'danger' | 'warn' | 'ok' | 'accent';

export interface AttentionItem {
  key: string;
  icon: string;
  text: string;
  target: string;
  tone: Tone;
}

export interface AttentionInputs {
  attention: number;
  update: { available: boolean; version: string | null } | null;
}

/** The "Needs attention" items, in the order they are listed. */
export function attentionItems(f: HomeFigures, ctx: HomeContext, s: AttentionInputs): AttentionItem[] {
  const items: AttentionItem[] = f.missedWakeups.map((w) => ({
    key: `wake-${w.key}`,
    icon: 'alarm',
    text: w.text,
    target: 'wakeups',
    tone: 'danger'
  }));
  if (s.attention !== 0) {
    items.push({ key: 'refused', icon: 'alert', text: `${plural(s.attention, 'change')} refused by the server`, target: 'changes', tone: 'danger' });
  }
  if (ctx.has('restaurant_orders') && f.linesReady !== 0) {
    items.push({ key: 'ready', icon: 'utensils', text: `${plural(f.linesReady, 'dish', 'dishes')} ready to serve`, target: 'restaurant:kitchen', tone: 'ok' });
  }
  if (ctx.has('restaurant_orders') && f.shortBills !== 0) {
    const text = `${plural(f.shortBills, 'bill')} paid short: ${formatMoney(f.shortAmount)} still due`;
    items.push({ key: 'short', icon: 'receipt', text, target: 'restaurant:bills', tone: 'warn' });
  }
  if (ctx.has('hotel_rooms') && f.dueOut !== 0) {
    items.push({ key: 'due', icon: 'bed', text: `${plural(f.dueOut, 'room')} due to check out`, target: 'frontdesk:inhouse', tone: 'warn' });
  }
  if (f.overdueInvoices !== 0) {
    items.push({ key: 'overdue', icon: 'receipt', text: `${plural(f.overdueInvoices, 'invoice')} past due`, target: 'accounting:invoices', tone: 'warn' });
  }
  const myTill =
    ctx.user !== null && f.openTills.rows.some((t) => t.user_id != null && Number(t.user_id) === Number(ctx.user?.id));
  if (
    f.openTills.ready === true &&
    ctx.has('tills_shifts') &&
    ctx.can('till.open') &&
    (ctx.has('hotel_rooms') || ctx.has('restaurant_orders')) &&
    !myTill
  ) {
    items.push({ key: 'till', icon: 'wallet', text: 'You have no till open', target: 'tills', tone: 'accent' });
  }
  if (s.update?.available) {
    items.push({ key: 'update', icon: 'download', text: `Dormelux ${s.update.version ?? ''} is ready to install`, target: 'settings', tone: 'accent' });
  }
  return items;
}

export interface SyncLine {
  text: string;
  tone: 'ok' | 'warn' | 'danger';
}

export function syncLine(offline: boolean, pending: number, attention: number, ago: string): SyncLine {
  let text = offline ? `Offline · last synced ${ago}` : `Up to date · synced ${ago}`;
  if (pending !== 0) text += ` · ${plural(pending, 'change')} waiting to send`;
  return { text, tone: attention !== 0 ? 'danger' : offline ? 'warn' : 'ok' };
}

/** "Good morning, Maria": the first word of the display name. */
export function greetingLine(hello: string, displayName: string): string {
  const first = displayName.trim().split(/\s+/)[0] ?? '';
  return first ? `${hello}, ${first}` : hello;
}

export function whoLine(business: string, domain: string, extension: string): string {
  const who = business || domain;
  return extension ? `${who}${who ? ' · ' : ''}Extension ${extension}` : who;
}

/** Which of the four cards the workspace has. */
export function cardsPresent(has: (t: string) => boolean): { hotel: boolean; restaurant: boolean; phone: boolean; accounting: boolean } {
  return {
    hotel: has('hotel_rooms'),
    restaurant: has('restaurant_orders'),
    phone: ['calls', 'voicemail', 'directory'].some(has),
    accounting: ['acct_documents', 'acct_bills', 'acct_payments', 'acct_balances', 'stock_inventory'].some(has)
  };
}
