// D. Buttons Claude proposes to keep, and the context pack it is given: prepareProposal
// prepareBatch buildContext contextFiles.

// Checking buttons Claude proposes to keep on the bar.
const Proposals = (() => {
  const SCOPES = ["user", "project", "session"];
  const MAX_LABEL = 32;
  const MOMENT_WORDS = {
    always: "Always on the bar",
    start: "When Claude starts",
    prompt: "While Claude works",
    edit: "After Claude edits a file",
    stop: "When Claude finishes",
  };

  function describe(a) {
    switch (a.type) {
      case "runCommand": {
        const where = { session: "in this terminal", background: "in the background" }[a.destination] || "in a new terminal";
        return "Runs " + Text.oneLine(a.command, 80) + " " + where;
      }
      case "openUrl":
        return "Opens " + Urls.short(a.url);
      case "openFile":
      case "viewArtifact":
        return "Opens " + Paths.base(a.path);
      case "envValue":
        return "Saves " + a.name;
      case "sendText":
        return "Sends “" + Text.oneLine(a.text, 60) + "” to Claude";
      case "copy":
        return "Copies " + (typeof a.file === "string" ? Paths.base(a.file) : "a text");
      case "allowCommand":
        return "Lets Claude run " + a.rule.replace(/^Bash\(([\s\S]*)\)$/, "$1");
      default:
        return Items.labelFor(a);
    }
  }

  // One button: {button, summary, errors}; errors are sentences Claude can act on.
  function check(raw, opts) {
    const errors = [];
    if (!Json.isObject(raw)) return { button: null, summary: null, errors: ["The button must be a JSON object."] };
    const installed = Array.isArray(opts.installed) ? opts.installed.filter(Json.isObject) : [];
    let action = raw.action;
    let base = null;
    if (typeof raw.extends === "string" && raw.extends) {
      base = installed.find((p) => p.id === raw.extends) || null;
      if (!base) errors.push("extends names no installed button: " + Text.oneLine(raw.extends, 40) + ".");
      else if (!Json.isObject(action)) action = base.action;
    }
    const problem = Act.problem(action);
    if (problem) errors.push("action: " + problem + ".");
    const label = typeof raw.label === "string" ? raw.label.trim() : base ? String(base.label || "") : "";
    if (!label) errors.push("label is required.");
    else if (label.length > MAX_LABEL) errors.push("label is too long (at most " + MAX_LABEL + " characters).");
    if (raw.scope !== undefined && !SCOPES.includes(raw.scope)) errors.push("scope must be user, project or session.");
    const triggers = raw.triggers === undefined ? [] : raw.triggers;
    if (!Array.isArray(triggers) || triggers.some((x) => !Buttons.MOMENTS.includes(x))) {
      errors.push("triggers must be a list of: " + Buttons.MOMENTS.join(", ") + ".");
    }
    if (raw.pinned !== undefined && typeof raw.pinned !== "boolean") errors.push("pinned must be true or false.");
    if (!problem) {
      const sig = Json.canonical(action);
      const same = installed.find((p) => Json.isObject(p.action) && Json.canonical(p.action) === sig && p.id !== raw.extends);
      if (same) errors.push("That button already exists: " + Text.oneLine(String(same.label || same.id), 40) + ".");
    }
    if (errors.length) return { button: null, summary: null, errors };
    const button = { label, action, scope: raw.scope || "project", createdBy: "agent" };
    if (typeof raw.icon === "string") button.icon = raw.icon;
    if (Array.isArray(triggers) && triggers.length) button.triggers = triggers;
    if (raw.pinned === true) button.pinned = true;
    if (base) button.extends = raw.extends;
    if (Array.isArray(raw.needsKeys)) button.needsKeys = raw.needsKeys.filter((k) => typeof k === "string" && ENV_NAME_RE.test(k));
    if (typeof raw.why === "string") button.why = Text.oneLine(raw.why, 200);
    if (button.scope === "session") button.sessionId = Text.at(opts, "claudeSessionId") || Text.at(opts, "txSession");
    const moments = button.pinned || !button.triggers ? ["always"] : button.triggers;
    const summary = { label, trigger: moments.map((m) => MOMENT_WORDS[m]).join(", "), action: describe(action) };
    return { button, summary, errors: [] };
  }

  function single(rawText, opts) {
    const raw = Json.parse(rawText, undefined);
    if (raw === undefined) return { ok: false, errors: ["The proposal isn't valid JSON."] };
    const r = check(raw, opts);
    if (r.errors.length) return { ok: false, errors: r.errors };
    return { ok: true, button: r.button, summary: r.summary, errors: [] };
  }

  function batch(rawText, opts) {
    const raw = Json.parse(rawText, undefined);
    let entries = null;
    if (Array.isArray(raw)) entries = raw;
    else if (Json.isObject(raw)) entries = Array.isArray(raw.buttons) ? raw.buttons : Array.isArray(raw.items) ? raw.items : null;
    if (!entries) return { items: [], invalid: [{ index: -1, label: "", errors: ["The batch must be a list of buttons."] }] };
    const items = [];
    const invalid = [];
    const seen = new Set();
    entries.forEach((e, index) => {
      const wrapped = Json.isObject(e) && Json.isObject(e.button);
      const rawButton = wrapped ? e.button : e;
      const r = check(rawButton, opts);
      const label = Json.isObject(rawButton) && typeof rawButton.label === "string" ? Text.oneLine(rawButton.label, 40) : "";
      if (!r.errors.length) {
        const sig = Json.canonical(r.button.action);
        if (seen.has(sig)) r.errors.push("The batch holds this button twice.");
        seen.add(sig);
      }
      if (r.errors.length) {
        invalid.push({ index, label, errors: r.errors });
        return;
      }
      r.button.scope = "user";
      items.push({
        id: "b" + (index + 1),
        theme: wrapped && typeof e.theme === "string" ? Text.oneLine(e.theme, 40) : "",
        label: r.button.label,
        when: r.summary.trigger,
        why: wrapped && typeof e.why === "string" ? Text.oneLine(e.why, 200) : r.button.why || "",
        button: r.button,
      });
    });
    return { items, invalid };
  }

  return { single, batch };
})();

expose("prepareProposal", (raw, opts) => Proposals.single(Text.str(raw), Json.object(opts)),
  JSON.stringify({ ok: false, errors: ["internal error"] }));
expose("prepareBatch", (raw, opts) => Proposals.batch(Text.str(raw), Json.object(opts)));

// A text that tells Claude about the user's working world, from the facts the native side
// gathers: projects and their key files, installed tools, buttons the bar already offers.
const CONTEXT_FILES = ["CLAUDE.md", "README.md", "package.json", "pyproject.toml", "Cargo.toml", "go.mod", "Makefile",
  "docker-compose.yml", "vercel.json", "netlify.toml", "fly.toml", "supabase", ".env.example"];

const ContextPack = (() => {
  function firstLines(text, n, max) {
    return text.split("\n").map((l) => l.trim()).filter((l) => l).slice(0, n).join(" / ").slice(0, max);
  }

  function describeFile(name, v) {
    if (v === true) return name;
    if (typeof v !== "string") return "";
    if (name === "package.json") {
      const pkg = Json.parse(v, null);
      if (Json.isObject(pkg)) {
        const scripts = Json.isObject(pkg.scripts) ? Object.keys(pkg.scripts).slice(0, 12).join(", ") : "";
        const deps = Object.keys(Object.assign({}, pkg.dependencies, pkg.devDependencies)).slice(0, 15).join(", ");
        return "package.json" + (pkg.name ? " (" + pkg.name + ")" : "") + (scripts ? "; scripts: " + scripts : "") + (deps ? "; uses " + deps : "");
      }
    }
    if (name === ".env.example") {
      const keys = v.split("\n").map((l) => /^\s*(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*=/.exec(l)).filter((m) => m).map((m) => m[1]);
      return ".env.example: " + keys.slice(0, 20).join(", ");
    }
    return name + ": " + firstLines(v, 3, 200);
  }

  function build(facts) {
    const out = ["# Tarvish context", "",
      "You run inside Tarvish, a terminal app with a bar of buttons under each terminal. " +
      "You can put a button on the bar with `tarvish suggest` or `tarvish step`, propose buttons to keep with " +
      "`tarvish propose` (several at once with `tarvish propose-batch`), ask the user a short question with " +
      "`tarvish ask` and read what the bar shows with `tarvish bar`. `tarvish help <command>` gives each one's " +
      "arguments and what it prints."];
    const projects = Array.isArray(facts.projects) ? facts.projects.filter(Json.isObject) : [];
    if (projects.length) {
      out.push("", "## Projects the user works on");
      for (const p of projects) {
        const files = Json.isObject(p.files) ? Object.entries(p.files).map(([n, v]) => describeFile(n, v)).filter((x) => x) : [];
        out.push("- " + Text.at(p, "path") + (files.length ? "\n  " + files.join("\n  ") : ""));
      }
    }
    const clis = Array.isArray(facts.clis) ? facts.clis.filter(Json.isObject) : [];
    if (clis.length) {
      out.push("", "## Command-line tools");
      for (const c of clis) {
        const state = c.installed !== true ? "not installed" : c.authed === true ? "installed, signed in" : c.authed === false ? "installed, not signed in" : "installed";
        out.push("- " + Text.at(c, "cli") + ": " + state);
      }
    }
    const enabled = Array.isArray(facts.enabledTools) ? facts.enabledTools.filter((x) => typeof x === "string") : [];
    if (enabled.length) out.push("", "Tools the user chose in Tarvish: " + enabled.join(", ") + ".");
    const actions = Array.isArray(facts.availableActions) ? facts.availableActions.filter(Json.isObject) : [];
    if (actions.length) {
      out.push("", "## Buttons the bar already has (don't propose these again)");
      for (const a of actions.slice(0, 60)) {
        const act = Json.isObject(a.action) ? a.action : {};
        out.push("- " + Text.at(a, "id") + ": " + Text.at(a, "label") + (act.command ? " (" + Text.oneLine(act.command, 80) + ")" : ""));
      }
    }
    const ids = Array.isArray(facts.installedActions) ? facts.installedActions.filter((x) => typeof x === "string") : [];
    const own = ids.filter((id) => !actions.some((a) => a.id === id));
    if (own.length) out.push("", "The user's own buttons: " + own.slice(0, 40).join(", ") + ".");
    const history = Text.str(facts.historyJsonl);
    if (history) {
      const recent = Recent.projects(history, 5);
      if (recent.length) out.push("", "Recently used in Claude Code: " + recent.join(", ") + ".");
    }
    return out.join("\n") + "\n";
  }

  return { build };
})();

expose("buildContext", (factsText) => ContextPack.build(Json.object(factsText)));
expose("contextFiles", () => CONTEXT_FILES, "[]");
