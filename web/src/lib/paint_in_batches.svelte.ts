// How many rows of a long list to paint: the first batch at once, then one
// more batch per frame until all are painted, so a list of a thousand rows
// shows its head without waiting for its tail. Call while a component is
// being set up; `restart` names what starts the list again from the top (a
// new range or search), while a sync that changes the rows keeps what is
// painted.
export function paintInBatches(total: () => number, restart: () => unknown, first = 60, more = 250): { readonly count: number } {
  let painted = $state(first);
  $effect(() => {
    void restart();
    painted = first;
  });
  $effect(() => {
    const n = total();
    if (painted >= n) return;
    const frame = requestAnimationFrame(() => (painted = Math.min(n, painted + more)));
    return () => cancelAnimationFrame(frame);
  });
  return {
    get count() {
      return painted;
    }
  };
}
