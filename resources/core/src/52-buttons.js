// C. The user's buttons: parseButtons serializeButtons mergeButtons resolveMoments setButtons.

// Buttons the user made or accepted from Claude, in three scopes (user, project, session).
// A button: {id, label, icon?, action, scope, pinned?, triggers?, extends?, createdBy?,
// project?, sessionId?, needsKeys?}. `triggers` name the moments it shows at:
//   always  on the bar all the time (also what `pinned` true means)
//   start   after Claude Code starts, until the first prompt
//   prompt  while Claude works on a prompt
//   edit    after Claude wrote or edited a file, in that turn
//   stop    after Claude finished its turn, until the next prompt
const Buttons = (() => {
  const MOMENTS = ["always", "start", "prompt", "edit", "stop"];
  let merged = [];
  let mergedSig = "[]";

  function parse(text) {
    const v = Json.parse(text, null);
    if (Array.isArray(v)) return v;
    if (Json.isObject(v) && Array.isArray(v.buttons)) return v.buttons;
    return [];
  }

  function serialize(list) {
    return JSON.stringify({ version: 1, buttons: list }, null, 2) + "\n";
  }

  function merge(project, user, session) {
    const out = [];
    const ids = new Set();
    const add = (list, scope) => {
      for (const b of list) {
        if (!Json.isObject(b)) continue;
        const id = typeof b.id === "string" ? b.id : "";
        if (id && ids.has(id)) continue;
        if (id) ids.add(id);
        out.push(typeof b.scope === "string" ? b : Object.assign({}, b, { scope }));
      }
    };
    add(project, "project");
    add(user, "user");
    add(session, "session");
    return out;
  }

  function triggersOf(b) {
    const list = Array.isArray(b.triggers) ? b.triggers : typeof b.trigger === "string" ? [b.trigger] : [];
    const valid = list.filter((t) => MOMENTS.includes(t));
    if (b.pinned === true && !valid.includes("always")) valid.unshift("always");
    return valid.length ? valid : ["always"];
  }

  // Fills buttons that extend a preset ("npm.test") from that preset and gives every button
  // its `moments`; buttons whose action the runner could not take are dropped.
  function resolveMoments(list, installed) {
    const byId = new Map();
    for (const p of installed) if (Json.isObject(p) && typeof p.id === "string") byId.set(p.id, p);
    const out = [];
    for (const b of list) {
      if (!Json.isObject(b)) continue;
      let button = b;
      const base = typeof b.extends === "string" ? byId.get(b.extends) : undefined;
      if (base) {
        button = Object.assign({}, base, b, { action: Json.isObject(b.action) ? b.action : base.action });
        if (typeof b.label !== "string") button.label = base.label;
      }
      if (Act.problem(button.action)) continue;
      out.push(Object.assign({}, button, { moments: triggersOf(button) }));
    }
    return out;
  }

  function set(list) {
    const clean = list.filter((b) => Json.isObject(b) && !Act.problem(b.action));
    const sig = Json.canonical(clean);
    if (sig === mergedSig) return;
    merged = clean;
    mergedSig = sig;
    bump();
  }

  // Whether a button belongs on a tab's bar.
  function applies(b, t) {
    const scope = typeof b.scope === "string" ? b.scope : "session";
    if (scope === "user") return true;
    if (scope === "project") {
      const p = Text.at(b, "project");
      return !p || (!!t.project && (t.project === p || t.project.startsWith(p.replace(/\/+$/, "") + "/")));
    }
    const sid = Text.at(b, "sessionId");
    return !!sid && (sid === t.id || sid === t.claudeSessionId);
  }

  function item(b, t, kind) {
    const [key, icon] = Items.look(b.action);
    const id = typeof b.id === "string" && b.id ? b.id : hash(Json.canonical(b));
    return Items.make({
      id: "b:" + Sessions.short(t) + ":" + id,
      key: typeof b.key === "string" && b.key ? b.key : key,
      label: typeof b.label === "string" && b.label ? b.label : Items.labelFor(b.action),
      icon: typeof b.icon === "string" ? b.icon : icon,
      target: Text.at(b.action, "url") || Text.at(b.action, "path") || Text.at(b.action, "command"),
      action: b.action,
      kind,
      review: false,
      source: "saved",
      buttonId: id,
      needsKeys: b.needsKeys,
    });
  }

  // The moments that are live for a tab right now.
  function liveMoments(t) {
    const live = new Set(["always"]);
    const at = (m) => t.moments.get(m);
    if (at("start") !== undefined && t.turn === at("start")) live.add("start");
    if (t.working) live.add("prompt");
    if (at("edit") !== undefined && at("edit") === t.turn) live.add("edit");
    if (!t.working && at("stop") !== undefined && at("stop") === t.turn) live.add("stop");
    return live;
  }

  // The pinned items and the items of moments that just fired, for one tab, in merge order.
  function forTab(t) {
    const pinned = [];
    const moment = [];
    const live = liveMoments(t);
    for (const b of merged) {
      if (!applies(b, t)) continue;
      const moments = Array.isArray(b.moments) ? b.moments : triggersOf(b);
      if (moments.includes("always")) {
        const it = item(b, t, "pinned");
        if (it) pinned.push(it);
      } else if (moments.some((m) => live.has(m))) {
        const it = item(b, t, "contextual");
        if (it) moment.push(it);
      }
    }
    return { pinned, moment };
  }

  return { parse, serialize, merge, resolveMoments, set, forTab, all: () => merged, MOMENTS };
})();

expose("parseButtons", (text) => Buttons.parse(Text.str(text)), "[]");
expose("serializeButtons", (listText) => Buttons.serialize(Json.array(listText)));
expose("mergeButtons", (p, u, s) => Buttons.merge(Json.array(p), Json.array(u), Json.array(s)), "[]");
expose("resolveMoments", (merged, installed) => Buttons.resolveMoments(Json.array(merged), Json.array(installed)), "[]");
expose("setButtons", (listText) => Buttons.set(Json.array(listText)));
