// A. The bar model of a tab, derived from its state, never stored: bar.

const Bar = {
  empty: { claudeActive: false, pinned: [], contextual: [], heldTakeovers: 0 },

  build(s) {
    const t = Sessions.get(s);
    if (!t) return Bar.empty;
    const bar = { sessionId: t.id, claudeActive: t.claudeActive, pinned: [], contextual: [], heldTakeovers: 0 };
    if (t.claudeSessionId) bar.claudeSessionId = t.claudeSessionId;
    const buttons = Buttons.forTab(t);
    bar.pinned = buttons.pinned;
    const v = Queue.view(t);
    // An item is not shown twice: not when a pinned button or the card already does it.
    const taken = new Set(bar.pinned.map((i) => JSON.stringify(i.action)));
    if (v.current) for (const i of v.current.items) taken.add(JSON.stringify(i.action));
    for (const i of Context.list(t).concat(buttons.moment)) {
      const sig = JSON.stringify(i.action);
      if (taken.has(sig)) continue;
      taken.add(sig);
      bar.contextual.push(i);
    }
    if (v.current) bar.takeover = Queue.cardRecord(v.current);
    bar.heldTakeovers = v.held.length;
    if (v.held.length) bar.heldTakeover = Queue.cardRecord(v.held[0]);
    return bar;
  },
};

// The bar is rebuilt only when something it is made of changed: the native side asks every
// tab's bar after each change notice, and most of them are as they were.
expose("bar", (s) => {
  const t = Sessions.get(s);
  if (!t) return JSON.stringify(Bar.empty);
  const key = Store.globalRev + "|" + t.rev + "|" + t.turn + "|" + t.working + "|" + (Store.activeId === t.id) + "|" + Store.busy + "|" + !!t.draft;
  if (t.barKey !== key) {
    t.barJSON = JSON.stringify(Bar.build(t.id));
    t.barKey = key;
  }
  return t.barJSON;
}, JSON.stringify(Bar.empty));
