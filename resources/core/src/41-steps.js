// D. Claude's requests: named steps and offers put on the bar: stepAction suggest.

// Named steps, shared with the command-line tool and the slash-command file: each builds one
// action record from its arguments.
const Steps = (() => {
  const str = (args, k) => Text.oneLine(Text.at(args, k));
  const build = {
    open: (a) => (str(a, "url") ? Act.openUrl(str(a, "url")) : str(a, "path") ? Act.openFile(str(a, "path")) : null),
    copy: (a) => (typeof a.file === "string" ? { type: "copy", file: a.file } : typeof a.text === "string" ? { type: "copy", text: a.text } : null),
    key: (a) => {
      const name = str(a, "name");
      if (!name) return null;
      let destination = { kind: "dotenv", file: str(a, "file") || ".env.local" };
      if (a.keychain === true) destination = { kind: "keychain" };
      else if (str(a, "command")) destination = { kind: "command", command: Text.at(a, "command") };
      const out = { type: "envValue", name, destination };
      if (/^https:\/\//.test(str(a, "help"))) out.helpUrl = str(a, "help");
      return out;
    },
    run: (a) => (Text.at(a, "command").trim() ? Act.runCommand(Text.at(a, "command"), str(a, "destination") || "newTerminal", str(a, "cwd")) : null),
    notify: (a) => {
      const out = { type: "notifyWhenDone", speak: a.speak === true };
      if (str(a, "about")) out.about = str(a, "about");
      return out;
    },
    allow: (a) => {
      const rule = str(a, "rule") || (str(a, "command") ? "Bash(" + str(a, "command") + ")" : "");
      return rule ? Act.allowCommand(rule) : null;
    },
    review: (a) => ({ type: "reviewChanges", files: Array.isArray(a.files) ? a.files.filter((f) => typeof f === "string") : [] }),
    connect: (a) => (str(a, "domain") ? { type: "connectDomain", domain: str(a, "domain") } : null),
  };
  const needs = { open: "url or path", copy: "text or file", key: "name", run: "command", allow: "command", connect: "domain" };

  function run(name, args) {
    if (!Object.prototype.hasOwnProperty.call(build, name)) {
      return { ok: false, error: "unknown step " + Text.oneLine(name, 30) + " (steps: " + Object.keys(build).join(", ") + ")" };
    }
    const action = build[name](args);
    if (!action) return { ok: false, error: name + " needs " + needs[name] };
    const problem = Act.problem(action);
    if (problem) return { ok: false, error: problem };
    for (const k of ["label", "why", "question"]) if (str(args, k)) action[k] = str(args, k);
    if (args.pinned === true) action.pinned = true;
    return { ok: true, action };
  }

  return { run };
})();

expose("stepAction", (name, argsText) => Steps.run(Text.str(name), Json.object(argsText)), JSON.stringify({ ok: false, error: "internal error" }));

// Claude offers one button now: it goes on the bar as a card (a key card for a key, a preview
// card for a local page) and the answer tells Claude where it stands.
expose("suggest", (s, buttonText) => {
  const b = Json.parse(Text.str(buttonText), null);
  if (!Json.isObject(b)) return { status: "invalid", errors: ["The button isn't a JSON object."] };
  const action = Json.isObject(b.action) ? b.action : b;
  const problem = Act.problem(action);
  if (problem) return { status: "invalid", errors: [problem] };
  const clean = Object.assign({}, action);
  for (const k of ["label", "why", "question", "pinned"]) delete clean[k];
  const t = Sessions.ensure(s);
  const label = Text.oneLine(Text.at(b, "label") || Items.labelFor(clean), 40);
  const local = (clean.type === "openUrl" && Urls.isLocal(clean.url)) || clean.type === "viewArtifact";
  const kind = clean.type === "envValue" ? "env" : local ? "preview" : "suggestion";
  const entry = Queue.add(t, {
    sig: "agent " + Json.canonical(clean),
    kind,
    title: kind === "env" ? "Claude needs a key" : "Claude suggests",
    detail: Text.at(b, "why") || (clean.type === "runCommand" ? clean.command : ""),
    question: Text.at(b, "question") || label + "?",
    cta: label,
    items: [{ action: clean, label, review: clean.type === "runCommand" || clean.type === "allowCommand" }],
    pinned: b.pinned === true,
    from: "claude",
    origin: "agent",
  });
  if (!entry) return { status: "invalid", errors: ["The user already turned this button away."] };
  const ask = t.asks.get(entry.id);
  return { status: "ok", id: entry.id, state: ask ? Queue.askState(t, ask) : "waiting" };
}, JSON.stringify({ status: "error", errors: ["internal error"] }));
