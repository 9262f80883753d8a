// A. Takeovers and asks: the queue of cards per tab, holding, and what became of each card:
// lastAsk markAsk completed dismiss.

// The queue of cards that can take a tab's bar over, in order: on-screen prompts, then
// refused commands and missing keys, then offers in arrival order. Offers are held while the
// tab is active and busy, or while the user has a draft in Claude Code's input box.
const Queue = (() => {
  const RANK = { permission: 0, prompt: 0, denied: 1, env: 1, suggestion: 2, preview: 2, answer: 2 };
  const OFFERS = new Set(["suggestion", "preview", "answer"]);
  const history = []; // the last 20 finished asks, newest last
  let seq = 0;

  function rank(entry) {
    if (entry.origin === "screen") return 0;
    return RANK[entry.kind] === undefined ? 2 : RANK[entry.kind];
  }

  function ordered(t) {
    return t.queue.slice().sort((a, b) => rank(a) - rank(b) || a.seq - b.seq);
  }

  function holdable(entry) {
    return entry.origin !== "screen" && OFFERS.has(entry.kind);
  }

  function holding(t) {
    return (Store.activeId === t.id && Store.busy) || !!t.draft;
  }

  // What the bar shows of the queue: the current card and the held ones.
  function view(t) {
    const list = ordered(t).filter((e) => !t.screenHidden.has(e.id));
    const hold = holding(t);
    let current = null;
    const held = [];
    for (const e of list) {
      if (hold && holdable(e)) held.push(e);
      else if (!current) current = e;
    }
    return { current, held, waiting: list.length - (current ? 1 : 0) };
  }

  function viewSig(t) {
    const v = view(t);
    return (v.current ? v.current.id : "") + "|" + v.held.map((e) => e.id).join(",") + "|" + v.waiting;
  }

  function itemsFor(t, id, cardItems) {
    const out = [];
    cardItems.forEach((s, n) => {
      const [key, icon] = Items.look(s.action);
      const it = Items.make({
        id: id + ":" + n,
        key: s.key || key,
        label: s.label || Items.labelFor(s.action),
        icon: s.icon || icon,
        target: s.target || "",
        action: s.action,
        kind: s.kind,
        review: s.review === true,
        source: s.source,
        buttonId: s.buttonId,
        needsKeys: s.needsKeys,
      });
      if (it) out.push(it);
    });
    return out;
  }

  // Adds a card unless one with the same signature is queued or the user turned it away.
  // card: {sig, kind, title, detail, question, cta, items:[{action,label,...}], pinned,
  // from ("claude" or "bar"), origin ("screen", "hook", "transcript", "agent", "output")}.
  function add(t, card) {
    const id = "t:" + Sessions.short(t) + ":" + hash(card.sig);
    if (t.suppressed.has("takeover " + card.sig)) return null;
    const existing = t.queue.find((e) => e.id === id);
    if (existing) return existing;
    seq += 1;
    const items = itemsFor(t, id, card.items.map((s) => Object.assign({ kind: card.kind, source: card.origin }, s)));
    if (!items.length) return null;
    const entry = {
      id,
      sig: card.sig,
      kind: card.kind,
      title: Text.oneLine(card.title || "", 80),
      detail: Text.oneLine(card.detail || "", 300),
      question: Text.oneLine(card.question || "", 200),
      cta: card.cta || items[0].label,
      items,
      pinned: card.pinned === true ? true : undefined,
      from: card.from || "bar",
      origin: card.origin || "hook",
      seq,
      turn: t.turn,
      at: Date.now(),
    };
    t.queue.push(entry);
    t.asks.set(id, { id, question: entry.question || entry.title, why: "", state: "", pinned: entry.pinned === true, at: entry.at, seq });
    bump(t);
    return entry;
  }

  function finishAsk(t, id, state) {
    const ask = t.asks.get(id);
    if (!ask) return;
    if (!ask.state || ask.state === "running") ask.state = state;
    history.push(Object.assign({ session: t.id }, ask));
    if (history.length > 20) history.shift();
    t.asks.delete(id);
  }

  // Takes a card off the queue; its ask ends in `state` unless the ask already has an end.
  function remove(t, id, state) {
    const i = t.queue.findIndex((e) => e.id === id);
    if (i < 0) return false;
    t.queue.splice(i, 1);
    finishAsk(t, id, state);
    bump(t);
    return true;
  }

  function record(t) {
    const v = view(t);
    return v;
  }

  function cardRecord(e) {
    const out = { id: e.id, kind: e.kind, title: e.title, detail: e.detail, question: e.question, cta: e.cta, items: e.items };
    if (e.pinned !== undefined) out.pinned = e.pinned;
    return out;
  }

  // The state an ask shows: where its card stands in the queue, or how it ended.
  function askState(t, ask) {
    if (ask.state && ask.state !== "showing" && ask.state !== "waiting") return ask.state;
    const v = view(t);
    return v.current && v.current.id === ask.id ? "showing" : "waiting";
  }

  function find(id) {
    for (const t of Sessions.tabs.values()) {
      for (const e of t.queue) {
        if (e.id === id) return { t, entry: e, item: null };
        const item = e.items.find((i) => i.id === id);
        if (item) return { t, entry: e, item };
      }
    }
    return null;
  }

  return { add, remove, view, viewSig, record, cardRecord, askState, find, finishAsk, history, holdable, OFFERS };
})();

// Runs a change that may alter what a tab's cards show; bumps when the view differs.
function reviewHolding(tabs, change) {
  const before = tabs.map(Queue.viewSig);
  change();
  const after = tabs.map(Queue.viewSig);
  before.forEach((sig, i) => {
    if (sig !== after[i]) bump(tabs[i]);
  });
}

expose("lastAsk", (s) => {
  const t = Sessions.get(s);
  if (!t) return "";
  // The newest is the card added last: cards added within one millisecond share their `at`,
  // and the wall clock may step back, so the queue's running count decides.
  let newest = null;
  for (const ask of t.asks.values()) if (!newest || ask.seq > newest.seq) newest = ask;
  for (const ask of Queue.history) if (ask.session === t.id && (!newest || ask.seq > newest.seq)) newest = ask;
  if (!newest) return "";
  const state = t.asks.has(newest.id) ? Queue.askState(t, newest) : newest.state || "cleared";
  return { question: newest.question, why: newest.why, state, pinned: newest.pinned, at: newest.at };
});

expose("markAsk", (id, state, note) => {
  const found = Queue.find(Text.str(id));
  if (!found) return;
  const ask = found.t.asks.get(found.entry.id);
  if (!ask) return;
  const st = Text.str(state);
  const why = Text.oneLine(Text.str(note), 200);
  if (ask.state !== st || ask.why !== why) {
    ask.state = st;
    ask.why = why;
    bump(found.t);
  }
});

// The user finished an item. A card's item finishes the card; a one-shot contextual item
// (a command run) stays away for this Claude session; an open or copy item may come back.
expose("completed", (id) => {
  const key = Text.str(id);
  const found = Queue.find(key);
  if (found) {
    const e = found.entry;
    if (e.origin !== "screen") found.t.suppressed.add("takeover " + e.sig);
    else found.t.screenHidden.add(e.id);
    Queue.remove(found.t, e.id, "done");
    return;
  }
  for (const t of Sessions.tabs.values()) {
    const r = Context.byId(t, key);
    if (!r) continue;
    if (r.oneShot) t.suppressed.add(r.key);
    Context.remove(t, r.key);
    return;
  }
});

// The user turned something away: it stays away for the rest of the Claude session (an
// on-screen prompt while it stays on screen).
function dismissId(id) {
  const found = Queue.find(id);
  if (found) {
    const e = found.entry;
    if (e.origin === "screen") found.t.screenHidden.add(e.id);
    else found.t.suppressed.add("takeover " + e.sig);
    Queue.remove(found.t, e.id, "cancelled");
    return;
  }
  for (const t of Sessions.tabs.values()) {
    const r = Context.byId(t, id);
    if (!r) continue;
    t.suppressed.add(r.key);
    Context.remove(t, r.key);
    return;
  }
}

expose("dismiss", (id) => dismissId(Text.str(id)));
