// The store: global state, the change counter that decides when the host hears changed(), and
// the ring of caught errors that debug() shows.

// Global state shared by every module; per-tab state lives in Sessions.
const Store = {
  rev: 0, // bumped whenever something bar(), todos() or lastAsk() shows changed
  globalRev: 0, // the part of rev that concerns every tab (buttons, catalog, tabs closing)
  touched: new Set(), // the tabs bumped during the current outer call ("" for every tab)
  errors: [], // the last 20 caught exceptions, for debug()
  activeId: "",
  busy: false,
};

// Marks a visible change: of one tab (its bar is rebuilt on the next ask), or of all tabs.
function bump(t) {
  Store.rev += 1;
  if (t) t.rev += 1;
  else Store.globalRev += 1;
  Store.touched.add(t ? t.id : "");
}

function recordError(name, e) {
  const text = e && e.message ? String(e.message) : String(e);
  Store.errors.push({ fn: name, error: text.slice(0, 300), at: Date.now() });
  if (Store.errors.length > 20) Store.errors.shift();
}
