// The four section cards as data: title, sub line, main target, facts and
// links, each fact and link with the condition that shows it. The card
// components only lay this out and add their charts.
import { formatMoney } from '$lib/money';
import { dayLabel, propertyTimeZone } from '$lib/wakeups/wakeup_kit';
import { newOrderTypes, plural } from './home_figures';
import type { HomeContext, HomeFigures } from './home_model';

export type FactTone = 'warn' | 'bad' | 'good';

export interface Fact {
  label: string;
  value: string;
  sub?: string;
  /** Where a click goes; a fact without one is not a button. */
  target?: string;
  tone?: FactTone;
}

export interface CardLink {
  label: string;
  icon: string;
  target: string;
  primary?: boolean;
}

export interface CardModel {
  title: string;
  sub: string;
  icon: string;
  hue: string;
  /** The "Open" button's target; null hides the button. */
  open: string | null;
  facts: Fact[];
  links: CardLink[];
}

/**
 * The width a card is given in Home's grid, from the column's: the grid has
 * a 1px border and, between two columns, a 1px gap. A card learns its own
 * width only after a layout; this one is known before it is drawn, so the
 * card is not laid out narrow first and then again wide.
 */
export function cardWidth(column: number, twoColumns: boolean, spansBoth: boolean): number {
  const inner = Math.max(0, column - 2);
  return twoColumns && !spansBoth ? (inner - 1) / 2 : inner;
}

/** The context by which Home tells each card (by its index) the width it is given. */
export const CARD_WIDTH = Symbol('card width');

const when = <T>(cond: boolean, item: T): T[] => (cond ? [item] : []);
const toneIf = (cond: boolean, tone: FactTone): FactTone | undefined => (cond ? tone : undefined);

function wakeupSub(f: HomeFigures, zone: string): string {
  if (f.missedWakeupCount !== 0) return `${f.missedWakeupCount} not answered`;
  const next = f.nextWakeup;
  if (next) return `next ${String(next.wake_time ?? '').slice(0, 5)} ${dayLabel(next.wake_date, zone).toLowerCase()}`;
  return 'none set';
}

export function hotelCard(f: HomeFigures, ctx: HomeContext, zone: string = propertyTimeZone()): CardModel {
  const has = ctx.has;
  const tasks = has('hotel_room_tasks');
  return {
    title: 'Hotel front desk',
    sub: `${plural(f.activeRooms, 'room')} · ${plural(f.inHouse, 'stay')} in house`,
    icon: 'bed',
    hue: 'var(--c1)',
    open: 'frontdesk:today',
    facts: [
      { label: 'Guests in house', value: String(f.guestsInHouse), sub: `in ${plural(f.inHouse, 'room')}`, target: 'frontdesk:inhouse' },
      ...when(has('hotel_reservations'), {
        label: 'Arriving today',
        value: String(f.arrivalsToday),
        sub: f.arrivalsToday === 1 ? 'booking' : 'bookings',
        target: 'frontdesk:today'
      }),
      {
        label: 'Due to check out',
        value: String(f.dueOut),
        sub: f.dueOut !== 0 ? 'today or overdue' : 'nobody due',
        target: 'frontdesk:inhouse',
        tone: toneIf(f.dueOut !== 0, 'warn')
      },
      {
        label: 'Rooms to clean',
        value: String(f.roomsToClean),
        sub: tasks ? plural(f.openRoomTasks, 'open task') : undefined,
        target: tasks ? 'frontdesk:housekeeping' : 'frontdesk:rooms',
        tone: toneIf(f.roomsToClean !== 0, 'warn')
      },
      ...when(has('hotel_folios'), {
        label: 'Balance on open folios',
        value: formatMoney(f.folioBalance),
        sub: 'guests in house',
        target: 'frontdesk:inhouse'
      }),
      ...when(has('wakeup_calls'), {
        label: 'Wake-up calls',
        value: String(f.activeWakeups),
        sub: wakeupSub(f, zone),
        target: 'frontdesk:wakeups',
        tone: toneIf(f.missedWakeupCount !== 0, 'bad')
      })
    ],
    links: [
      ...when(ctx.can('stay.walkin'), { label: 'Walk-in guest', icon: 'plus', target: 'frontdesk:walkin', primary: true }),
      ...when(has('hotel_reservations') && ctx.can('reservation.book'), {
        label: 'New booking',
        icon: 'plus',
        target: 'frontdesk:newbooking',
        primary: true
      }),
      { label: 'Room board', icon: 'grid', target: 'frontdesk:rooms' },
      ...when(has('hotel_reservations'), { label: 'Bookings', icon: 'calendar', target: 'frontdesk:bookings' }),
      ...when(tasks, { label: 'Housekeeping', icon: 'check', target: 'frontdesk:housekeeping' }),
      ...when(has('wakeup_calls'), { label: 'Wake-up calls', icon: 'alarm', target: 'frontdesk:wakeups' })
    ]
  };
}

export function restaurantCard(f: HomeFigures, ctx: HomeContext): CardModel {
  const has = ctx.has;
  const bills = has('restaurant_bills');
  return {
    title: 'Restaurant',
    sub: f.openByType || 'No open orders',
    icon: 'utensils',
    hue: 'var(--c2)',
    open: 'restaurant:floor',
    facts: [
      { label: 'Open orders', value: String(f.openOrders), sub: f.openByType || undefined, target: 'restaurant:orders' },
      ...when(f.activeTables !== 0, {
        label: 'Tables in use',
        value: `${f.tablesInUse} of ${f.activeTables}`,
        sub: `${Math.round((f.tablesInUse / (f.activeTables || 1)) * 100)}% of the floor`,
        target: 'restaurant:floor'
      }),
      {
        label: 'Ready to serve',
        value: String(f.linesReady),
        sub: f.linesReady === 1 ? 'dish at the pass' : 'dishes at the pass',
        target: 'restaurant:kitchen',
        tone: toneIf(f.linesReady !== 0, 'good')
      },
      { label: 'Orders today', value: String(f.ordersToday), sub: 'since opening', target: 'restaurant:orders' },
      ...when(bills, {
        label: 'Unpaid bills',
        value: String(f.unpaidBills),
        sub: f.unpaidBills !== 0 ? `${formatMoney(f.unpaidAmount)} to collect` : 'all settled',
        target: 'restaurant:bills',
        tone: toneIf(f.unpaidBills !== 0, 'warn')
      })
    ],
    links: [
      ...(ctx.can('order.open')
        ? newOrderTypes(has('hotel_stays')).map((t) => ({
            label: `New ${t.label.toLowerCase()}`,
            icon: 'plus',
            target: `restaurant:new-${t.key}`,
            primary: true
          }))
        : []),
      { label: 'Floor', icon: 'utensils', target: 'restaurant:floor' },
      { label: 'Orders', icon: 'receipt', target: 'restaurant:orders' },
      { label: 'Kitchen', icon: 'clock', target: 'restaurant:kitchen' },
      ...when(bills, { label: 'Bills', icon: 'file', target: 'restaurant:bills' })
    ]
  };
}

/** The fact row that holds the presence pill; the card puts the pill in its value. */
export const STATUS_FACT = 'Your status';

export function phoneCard(f: HomeFigures, ctx: HomeContext): CardModel {
  const has = ctx.has;
  const ext = ctx.user?.extension ?? '';
  const calls = has('calls');
  return {
    title: 'Phone system',
    sub: ext ? `Your extension ${ext}` : 'No extension on your account',
    icon: 'phone',
    hue: 'var(--c3)',
    open: calls ? 'calls' : null,
    facts: [
      ...when(calls, {
        label: 'Not answered',
        value: String(f.missedToday),
        sub: f.missedToday !== 0 ? 'calls to return' : 'none missed',
        target: 'calls',
        tone: toneIf(f.missedToday !== 0, 'bad')
      }),
      ...when(calls, {
        label: 'Talk time today',
        value: f.talkTimeToday,
        sub: `over ${plural(f.answeredToday, 'answered call')}`,
        target: 'calls'
      }),
      ...when(has('voicemail'), {
        label: 'New voicemail',
        value: String(f.newVoicemail),
        sub: f.newVoicemail !== 0 ? 'waiting to be heard' : 'all heard',
        target: 'voicemail',
        tone: toneIf(f.newVoicemail !== 0, 'warn')
      }),
      ...when(has('directory'), {
        label: 'Colleagues available',
        value: `${f.availableColleagues} of ${f.activeColleagues}`,
        sub: 'right now',
        target: 'directory'
      }),
      ...when(ext !== '', { label: STATUS_FACT, value: '', sub: String(f.myRow?.status_message ?? '') || undefined })
    ],
    links: [
      ...when(ext !== '', { label: 'Open dialer', icon: 'phone', target: '@dialer', primary: true }),
      ...when(calls, { label: 'Call history', icon: 'phoneIn', target: 'calls' }),
      ...when(has('voicemail'), { label: 'Voicemail', icon: 'voicemail', target: 'voicemail' }),
      ...when(has('contacts'), { label: 'Contacts', icon: 'book', target: 'contacts' }),
      ...when(has('directory'), { label: 'Colleagues', icon: 'users', target: 'directory' }),
      ...when(has('recordings'), { label: 'Recordings', icon: 'disc', target: 'recordings' })
    ]
  };
}

function lowStockSub(names: readonly string[]): string {
  if (names.length === 0) return 'nothing below reorder level';
  return names.slice(0, 2).join(', ') + (names.length > 2 ? '…' : '');
}

export function accountingCard(f: HomeFigures, ctx: HomeContext): CardModel {
  const has = ctx.has;
  const docs = has('acct_documents');
  const tills = f.openTills.rows.slice(0, 2).map((t) => String(t.name ?? ''));
  return {
    title: 'Accounting',
    sub: 'Money in, money owed and stock',
    icon: 'chart',
    hue: 'var(--c7)',
    open: ['acct_documents', 'acct_bills', 'acct_balances'].some(has) ? 'accounting' : 'stock',
    facts: [
      ...when(docs, {
        label: 'Customers owe',
        value: formatMoney(f.customersOwe),
        sub:
          f.overdueInvoices !== 0
            ? `${plural(f.overdueInvoices, 'invoice')} overdue`
            : plural(f.openInvoices, 'unpaid invoice'),
        target: 'accounting:invoices',
        tone: toneIf(f.overdueInvoices !== 0, 'warn')
      }),
      ...when(has('acct_bills'), {
        label: 'Owed to suppliers',
        value: formatMoney(f.suppliersOwed),
        sub: `${plural(f.openSupplierBills, 'bill')} to pay`,
        target: 'accounting:purchases'
      }),
      ...when(has('acct_payments'), {
        label: 'Received this week',
        value: formatMoney(f.receivedWeek),
        sub: 'last 7 days',
        target: 'accounting:daybook'
      }),
      ...when(has('tills_open'), {
        label: 'Tills open',
        value: String(f.openTills.total),
        sub: tills.length ? tills.join(', ') : 'none',
        target: 'tills'
      }),
      ...when(has('stock_inventory'), {
        label: 'Low stock',
        value: String(f.lowStock.length),
        sub: lowStockSub(f.lowStock),
        target: 'stock',
        tone: toneIf(f.lowStock.length !== 0, 'warn')
      })
    ],
    links: [
      ...when(docs && ctx.can('invoice.create'), { label: 'New invoice', icon: 'plus', target: 'accounting:new-invoice', primary: true }),
      ...when(docs, { label: 'Invoices', icon: 'receipt', target: 'accounting:invoices' }),
      ...when(has('acct_bills'), { label: 'Purchases', icon: 'file', target: 'accounting:purchases' }),
      ...when(has('acct_journal_entries'), { label: 'Day book', icon: 'book', target: 'accounting:daybook' }),
      ...when(has('acct_balances'), { label: 'Accounts', icon: 'chart', target: 'accounting:accounts' }),
      ...when(has('stock_inventory'), { label: 'Stock', icon: 'box', target: 'stock' })
    ]
  };
}

/** Goes to a target: "view", "view:tab", or "@dialer" for the dialer panel. */
export function goTarget(target: string, store: { go: (view: string, tab?: string) => void; dialer: boolean }): void {
  if (target === '@dialer') {
    store.dialer = true;
    return;
  }
  const at = target.indexOf(':');
  if (at < 0) store.go(target, '');
  else store.go(target.slice(0, at), target.slice(at + 1));
}

export interface PresenceChange {
  action: 'presence.set';
  body: { state: string; message: string };
  label: string;
  patches: { key: string; row_id: string; values: Record<string, unknown> }[];
}

/** The queued change that sets the user's presence, patching their directory row at once. */
export function presenceChange(state: string, userId: number, message: string, states: readonly { state: string; label: string }[]): PresenceChange {
  const entry = states.find((s) => s.state === state);
  return {
    action: 'presence.set',
    body: { state, message },
    label: `Status: ${entry ? entry.label : state}`,
    patches: [{ key: 'directory', row_id: String(userId), values: { presence_status: state } }]
  };
}
