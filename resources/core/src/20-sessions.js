// A. Sessions and tabs: one record per tab, and the exports that open, close, activate and dump
// them: openSession closeSession setActive setBusy claudeRunning debug.

// One record per tab (the application's session id). `claudeActive` means Claude Code runs in
// the tab; `working` means it is inside a turn (a prompt was sent and no turn end seen yet).
const Sessions = (() => {
  const tabs = new Map();

  function fresh(id) {
    return {
      id,
      rev: 0, // bumped with every visible change of this tab
      barKey: "", // what the cached bar was built from
      barJSON: "",
      project: "",
      cwd: "",
      claudeSessionId: "",
      transcript: "",
      claudeActive: false,
      working: false,
      turn: 0, // person prompts seen
      draft: "", // text in Claude Code's input box on screen
      items: new Map(), // dedupe key → contextual item record
      queue: [], // takeover records, in arrival order
      asks: new Map(), // takeover id → ask record
      suppressed: new Set(), // keys the user dismissed or finished (this Claude session)
      outTail: "", // last 4 KB of plain output
      outPartial: "", // an output line not yet complete
      screenSig: "",
      screenPrompt: false, // the last read snapshot showed a prompt
      screenMiss: new Map(), // on-screen prompt id → snapshots it was missing from
      screenHidden: new Set(), // on-screen prompt ids the user dismissed, while on screen
      noClaudeSince: 0, // first snapshot without any sign of Claude Code
      ranCommands: [], // commands Claude ran itself lately (never offered back)
      seen: new Map(), // hook fingerprint → time (drops copies within 2 s)
      moments: new Map(), // moment name → turn it fired in
      pathCache: new Map(), // "turn|path" → resolved answer
    };
  }

  function get(s) {
    return tabs.get(Text.str(s)) || null;
  }

  function ensure(s) {
    const id = Text.str(s);
    let t = tabs.get(id);
    if (!t) {
      t = fresh(id);
      tabs.set(id, t);
      bump(t);
    }
    return t;
  }

  // Sets a field that the bar shows; bumps the store only on a real difference.
  function set(t, key, value) {
    if (t[key] !== value) {
      t[key] = value;
      bump(t);
    }
  }

  function short(t) {
    const s = t.id.replace(/[^A-Za-z0-9]/g, "");
    return (s || hash(t.id)).slice(0, 8);
  }

  return { tabs, get, ensure, set, short };
})();

expose("openSession", (s, project) => {
  const t = Sessions.ensure(s);
  const p = Text.str(project);
  Sessions.set(t, "project", p);
  if (!t.cwd) t.cwd = p;
});

expose("closeSession", (s) => {
  const id = Text.str(s);
  const t = Sessions.get(id);
  if (!t) return;
  for (const e of t.queue.slice()) Queue.remove(t, e.id, "cleared");
  Sessions.tabs.delete(id);
  Transcript.forget(id);
  if (Store.activeId === id) Store.activeId = "";
  bump();
});

expose("setActive", (s) => {
  const id = Text.str(s);
  if (id === Store.activeId) return;
  const tabs = [Sessions.get(Store.activeId), Sessions.get(id)].filter((t) => t);
  reviewHolding(tabs, () => {
    Store.activeId = id;
  });
});

expose("setBusy", (b) => {
  const busy = b === true || b === "1" || b === "true";
  if (busy === Store.busy) return;
  const t = Sessions.get(Store.activeId);
  reviewHolding(t ? [t] : [], () => {
    Store.busy = busy;
  });
});

expose("claudeRunning", (s) => {
  Sessions.set(Sessions.ensure(s), "claudeActive", true);
});

// "1" while Claude Code in the tab is inside a turn (a prompt was sent, no turn end yet), else "".
expose("turnUnderWay", (s) => {
  const t = Sessions.get(s);
  return t && t.claudeActive && t.working ? "1" : "";
});

expose("debug", (s) => {
  const t = Sessions.get(s);
  const dump = t
    ? {
        id: t.id,
        project: t.project,
        cwd: t.cwd,
        claudeSessionId: t.claudeSessionId,
        transcript: t.transcript,
        claudeActive: t.claudeActive,
        state: !t.claudeActive ? "off" : t.working ? "working" : "idle",
        turn: t.turn,
        draft: t.draft.length,
        items: Array.from(t.items.values(), (r) => ({ key: r.key, turn: r.turn, sources: r.sources })),
        queue: t.queue.map((e) => ({ id: e.id, kind: e.kind, origin: e.origin, question: e.question })),
        asks: Array.from(t.asks.values()),
        suppressed: Array.from(t.suppressed),
        outTail: t.outTail.length,
      }
    : null;
  return {
    version: VERSION,
    session: dump,
    tabs: Array.from(Sessions.tabs.keys()),
    activeId: Store.activeId,
    busy: Store.busy,
    buttons: Buttons.all().length,
    catalog: Catalog.version(),
    errors: Store.errors,
    rev: Store.rev,
  };
});
