// F. Usage events: usageConfigure usageRecord usageClicked usageSeen usageProposalSingle
// usageProposalShown usageProposalDecided usageCustomCreated usageDrain.

// Opt-in anonymous usage events. Events carry keys, action types, kinds and sources only:
// never labels, targets, commands, paths or anything the user or Claude wrote.
const Usage = (() => {
  const MAX_QUEUE = 500;
  const cfg = { host: "", app: "", installId: "", enabled: false };
  let queue = [];
  const seenOnce = new Set();

  function push(e, fields) {
    if (!cfg.enabled) return;
    const event = Object.assign({ e, t: Date.now(), host: cfg.host, app: cfg.app, install: cfg.installId }, fields);
    queue.push(event);
    if (queue.length > MAX_QUEUE) queue = queue.slice(-MAX_QUEUE);
  }

  function word(v, max) {
    return typeof v === "string" ? v.replace(/[^A-Za-z0-9_.:-]/g, "").slice(0, max || 60) : "";
  }

  // An item reduced to what may leave the machine.
  function itemFacts(item, takeover) {
    const a = Json.isObject(item.action) ? item.action : {};
    const facts = { k: word(item.key), type: word(a.type), kind: word(item.kind), src: word(item.source) };
    if (typeof item.buttonId === "string" && /^[a-z0-9-]+\.[a-z0-9-]+$/.test(item.buttonId)) facts.preset = item.buttonId;
    if (Json.isObject(takeover)) facts.card = word(takeover.kind);
    return facts;
  }

  function buttonFacts(b) {
    if (!Json.isObject(b)) return {};
    const a = Json.isObject(b.action) ? b.action : {};
    const facts = { type: word(a.type), scope: word(b.scope) };
    if (typeof b.extends === "string" && /^[a-z0-9-]+\.[a-z0-9-]+$/.test(b.extends)) facts.preset = b.extends;
    if (Array.isArray(b.triggers)) facts.triggers = b.triggers.filter((x) => Buttons.MOMENTS.includes(x));
    return facts;
  }

  return {
    configure(c) {
      cfg.host = word(c.host, 20);
      cfg.app = word(c.app, 30);
      cfg.installId = word(c.installId, 64);
      cfg.enabled = c.enabled === true;
      if (!cfg.enabled) queue = [];
    },
    record(event, k) {
      push(word(event), { k: word(k.k, 80), src: word(k.src) });
    },
    clicked(item, takeover) {
      if (!Json.isObject(item)) return;
      push("item_clicked", itemFacts(item, takeover));
    },
    seen(surface, list) {
      const t = Sessions.get(surface);
      const scope = surface + "|" + (t ? t.claudeSessionId : "");
      for (const entry of list) {
        if (!Json.isObject(entry) || !Json.isObject(entry.item)) continue;
        const facts = itemFacts(entry.item, entry.takeover);
        const once = scope + "|" + Json.canonical(facts);
        if (seenOnce.has(once)) continue;
        if (cfg.enabled) seenOnce.add(once);
        push("item_seen", facts);
      }
      if (seenOnce.size > 5000) seenOnce.clear();
    },
    proposalSingle(event, button, src, errors) {
      const facts = Object.assign({ src: word(src) }, buttonFacts(button));
      if (Array.isArray(errors)) facts.errors = errors.length;
      push(word(event), facts);
    },
    proposalShown(result, src) {
      const r = Json.isObject(result) ? result : {};
      push("batch_shown", { src: word(src), n: Array.isArray(r.items) ? r.items.length : 0, invalid: Array.isArray(r.invalid) ? r.invalid.length : 0 });
    },
    proposalDecided(result, accepted, src) {
      const r = Json.isObject(result) ? result : {};
      push("batch_decided", { src: word(src), n: Array.isArray(r.items) ? r.items.length : 0, accepted: accepted.length });
    },
    customCreated(buttons, via) {
      for (const b of buttons) push("custom_created", Object.assign({ via: word(via) }, buttonFacts(b)));
    },
    drain() {
      const out = queue;
      queue = [];
      return out;
    },
  };
})();

expose("usageConfigure", (text) => Usage.configure(Json.object(text)));
expose("usageRecord", (event, k) => Usage.record(Text.str(event), Json.object(k)));
expose("usageClicked", (item, takeover) => Usage.clicked(Json.object(item), Json.parse(Text.str(takeover), null)));
expose("usageSeen", (surface, list) => Usage.seen(Text.str(surface), Json.array(list)));
expose("usageProposalSingle", (event, button, src, errors) =>
  Usage.proposalSingle(Text.str(event), Json.parse(Text.str(button), null), Text.str(src), Json.parse(Text.str(errors), null)));
expose("usageProposalShown", (raw, result, src) => Usage.proposalShown(Json.parse(Text.str(result), null), Text.str(src)));
expose("usageProposalDecided", (result, accepted, src) =>
  Usage.proposalDecided(Json.parse(Text.str(result), null), Json.array(accepted), Text.str(src)));
expose("usageCustomCreated", (buttons, via) => Usage.customCreated(Json.array(buttons), Text.str(via)));
expose("usageDrain", () => Usage.drain(), "[]");
