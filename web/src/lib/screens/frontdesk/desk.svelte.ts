// What the Front desk's tabs share: the screen's live queries and the maps
// built from them (stay per room, room per id, tasks per room, balance per
// stay), each rebuilt once when its query answers, so a tile's lookups are a
// map access. Created once per screen, while it is being set up.
import type { Row } from '$lib/api';
import { roomStatus, roomStatuses, taskKinds, type RoomStatus } from '$lib/hotel_vocab.svelte';
import { liveQuery } from '$lib/live_query.svelte';
import { appStore } from '$lib/stores/app.svelte';
import { roomNumbers } from '$lib/wakeups/wakeup_kit';
import {
  arrivalsSpec,
  attendantsSpec,
  balanceOf,
  balancesByStay,
  byId,
  countBy,
  figures,
  foliosSpec,
  keepUnchanged,
  kindLabel,
  myTillSpec,
  nextCallsSpec,
  openTasksSpec,
  roomTypesSpec,
  roomsSpec,
  stayByRoom,
  staysSpec,
  unansweredSpec
} from './front_desk';

const NOTHING = { where: [['id', '=', -1]] as [string, '=', unknown][], limit: 1 };

export class DeskData {
  readonly today: string;
  readonly rooms = liveQuery(() => 'hotel_rooms', roomsSpec);
  readonly stays = liveQuery(() => 'hotel_stays', staysSpec);
  readonly types = liveQuery(() => 'hotel_room_types', roomTypesSpec);
  readonly tasks = liveQuery(() => 'hotel_room_tasks', openTasksSpec);
  readonly folios = liveQuery(() => 'hotel_folios', foliosSpec);
  readonly arrivals;
  readonly attendantRows = liveQuery(() => 'hotel_attendants', attendantsSpec);
  readonly nextCalls;
  readonly unanswered;
  readonly till;

  #shownRooms: Row[] = [];
  /** The rooms in query order; rows that did not change keep their objects. */
  readonly roomRows = $derived.by(() => (this.#shownRooms = keepUnchanged(this.#shownRooms, this.rooms.rows)));
  readonly staysByRoom = $derived(stayByRoom(this.stays.rows));
  readonly roomsById = $derived(byId(this.roomRows));
  readonly typeCodes = $derived(new Map([...byId(this.types.rows)].map(([k, t]) => [k, String(t.code ?? '')])));
  readonly tasksPerRoom = $derived(countBy(this.tasks.rows, 'room_id'));
  readonly balances = $derived(balancesByStay(this.folios.rows));
  readonly attendants = $derived(byId(this.attendantRows.rows));
  readonly numbers = $derived(roomNumbers(this.roomRows));
  // Read once per bootstrap rather than once per tile.
  readonly statuses = $derived.by(() => {
    void appStore.boot;
    return new Map(roomStatuses().map((s) => [s.key, s]));
  });
  readonly figures = $derived.by(() =>
    figures(this.roomRows, this.rooms.total, this.stays.rows, this.stays.total, this.balances, this.today)
  );

  constructor(today: string) {
    this.today = today;
    const has = (t: string) => appStore.has(t);
    this.arrivals = liveQuery(() => 'hotel_reservations', () => (has('hotel_reservations') ? arrivalsSpec(today) : NOTHING));
    this.nextCalls = liveQuery(() => 'wakeup_calls', () => (has('wakeup_calls') ? nextCallsSpec() : NOTHING));
    this.unanswered = liveQuery(() => 'wakeup_calls', () => (has('wakeup_calls') ? unansweredSpec() : NOTHING));
    this.till = liveQuery(() => 'tills_open', () => (has('tills_open') ? myTillSpec(appStore.boot?.user?.id) : NOTHING));
  }

  stayOf(room: Row): Row | undefined {
    return this.staysByRoom.get(String(room.id));
  }
  balanceOfStay(stay: Row | undefined): number {
    return balanceOf(stay, this.balances);
  }
  tasksOf(room: Row): number {
    return this.tasksPerRoom.get(String(room.id)) ?? 0;
  }
  typeCode(room: Row): string {
    return this.typeCodes.get(String(room.room_type_id)) ?? '';
  }
  roomNumberOf(roomId: unknown): string {
    return roomId == null ? '' : String(this.roomsById.get(String(roomId))?.room_number ?? '');
  }
  status(key: string): RoomStatus {
    return this.statuses.get(key) ?? roomStatus(key);
  }
  statusLabel(key: string): string {
    return this.status(key).label;
  }
  kindText(kind: unknown): string {
    return kindLabel(kind, taskKinds());
  }
}
