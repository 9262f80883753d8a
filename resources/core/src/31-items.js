// Bar items: the one builder of BarItem records, and the contextual items of each tab.

// Items.make is the only builder of BarItem records: every required field present with its
// type, so that the native side's strict decoder never rejects a bar the script built.
const Items = (() => {
  function make(f) {
    const item = {
      id: Text.str(f.id),
      key: Text.str(f.key),
      label: Text.oneLine(Text.str(f.label), 60),
      icon: Text.str(f.icon),
      target: Text.str(f.target),
      action: Json.isObject(f.action) ? f.action : null,
      kind: Text.str(f.kind) || "contextual",
      review: f.review === true,
      source: Text.str(f.source),
    };
    if (!item.id || !item.key || !item.label) return null;
    if (typeof f.buttonId === "string" && f.buttonId) item.buttonId = f.buttonId;
    if (Array.isArray(f.needsKeys)) {
      const keys = f.needsKeys.filter((k) => typeof k === "string" && ENV_NAME_RE.test(k));
      if (keys.length) item.needsKeys = keys;
    }
    return item;
  }

  // A short label for what an action does.
  function labelFor(action) {
    const a = Json.isObject(action) ? action : {};
    switch (a.type) {
      case "openUrl":
        return "Open " + Urls.short(Text.at(a, "url"));
      case "openFile":
      case "viewArtifact":
        return "Open " + Paths.base(Text.at(a, "path"));
      case "revealInFinder":
        return "Show " + Paths.base(Text.at(a, "path"));
      case "runCommand":
        return "Run " + Text.oneLine(Text.at(a, "command"), 40);
      case "envValue":
        return "Add " + Text.at(a, "name");
      case "allowCommand":
        return "Allow " + Text.oneLine(Text.at(a, "rule").replace(/^Bash\((.*)\)$/, "$1"), 40);
      case "sendText":
        return Text.oneLine(Text.at(a, "text"), 40);
      case "copy":
        return typeof a.file === "string" ? "Copy " + Paths.base(a.file) : "Copy";
      case "reviewChanges":
        return "Review changes";
      case "notifyWhenDone":
        return "Tell me when done";
      case "connectDomain":
        return "Connect " + Text.at(a, "domain");
      case "screenshot":
        return "Screenshot";
      case "speak":
        return "Speak";
      default:
        return "Run";
    }
  }

  // The short stable name (`key`) and the symbol of an action's button.
  const looks = {
    openUrl: ["open", "link"],
    openFile: ["open-file", "doc"],
    viewArtifact: ["view", "doc"],
    revealInFinder: ["reveal", "folder"],
    runCommand: ["run", "terminal"],
    envValue: ["add-key", "key"],
    allowCommand: ["allow", "shield"],
    sendText: ["send", "reply"],
    sendKeys: ["keys", "keyboard"],
    copy: ["copy", "copy"],
    reviewChanges: ["review", "diff"],
    notifyWhenDone: ["notify", "bell"],
    connectDomain: ["connect", "globe"],
    screenshot: ["screenshot", "camera"],
    speak: ["speak", "mic"],
  };

  function look(action) {
    const type = Json.isObject(action) ? action.type : "";
    return looks[type] || ["action", "sparkles"];
  }

  return { make, labelFor, look };
})();

// One item per key per tab. Seeing a key again refreshes its turn, moves it to the front and
// adds the provenance. Items not seen in the last 3 person prompts expire; at most 8 per tab.
const Context = (() => {
  const SOURCES = ["hook", "screen", "output", "transcript", "agent", "saved"];
  const MAX_ITEMS = 8;
  const TURNS_KEPT = 3;
  let seq = 0;

  function idFor(t, key) {
    return "c:" + Sessions.short(t) + ":" + hash(key);
  }

  function firstSource(sources) {
    for (const s of SOURCES) if (sources.includes(s)) return s;
    return sources[0] || "hook";
  }

  // Adds or refreshes one candidate; true when the bar changed.
  function see(t, c, source) {
    if (t.suppressed.has(c.key)) return false;
    const old = t.items.get(c.key);
    seq += 1;
    if (old) {
      const newest = Math.max(...Array.from(t.items.values(), (r) => r.seq));
      let changed = false;
      if (old.seq !== newest) {
        old.seq = seq;
        changed = true;
      }
      if (old.turn !== t.turn) {
        old.turn = t.turn;
      }
      if (!old.sources.includes(source)) {
        old.sources.push(source);
        changed = changed || firstSource(old.sources) !== old.source;
        old.source = firstSource(old.sources);
      }
      if (changed) bump(t);
      return changed;
    }
    const [key, icon] = Items.look(c.action);
    const item = Items.make({
      id: idFor(t, c.key),
      key,
      label: c.label || Items.labelFor(c.action),
      icon,
      target: c.target,
      action: c.action,
      kind: "contextual",
      review: c.review === true,
      source,
    });
    if (!item) return false;
    t.items.set(c.key, { key: c.key, item, turn: t.turn, seq, sources: [source], source, oneShot: c.kind === "command" });
    while (t.items.size > MAX_ITEMS) {
      let oldest = null;
      for (const r of t.items.values()) if (!oldest || r.seq < oldest.seq) oldest = r;
      t.items.delete(oldest.key);
    }
    bump(t);
    return true;
  }

  function expire(t) {
    for (const r of Array.from(t.items.values())) {
      if (t.turn - r.turn >= TURNS_KEPT) {
        t.items.delete(r.key);
        bump(t);
      }
    }
  }

  // Files that no longer exist leave the bar.
  function dropGoneFiles(t) {
    for (const r of Array.from(t.items.values())) {
      if (r.item.action && r.item.action.type === "openFile") {
        const answer = Detect.resolved(t, r.item.action.path);
        if (answer && !answer.exists) {
          t.items.delete(r.key);
          bump(t);
        }
      }
    }
  }

  function remove(t, key) {
    if (t.items.delete(key)) bump(t);
  }

  function byId(t, id) {
    for (const r of t.items.values()) if (r.item.id === id) return r;
    return null;
  }

  // Live items, newest first, with the source the bar shows.
  function list(t) {
    return Array.from(t.items.values())
      .sort((a, b) => b.seq - a.seq)
      .map((r) => (r.item.source === r.source ? r.item : Object.assign({}, r.item, { source: r.source })));
  }

  return { see, expire, dropGoneFiles, remove, byId, list };
})();
