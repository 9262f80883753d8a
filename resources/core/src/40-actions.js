// C. Action records and items: newActionItem resolve actionPage claudeReport escapeTerminalPaths
// upsertDotenv.

// Builders of the action records the native action runner understands (its closed set of
// `type`s), and the check that a record from outside is one of them.
const Act = (() => {
  const types = {
    openUrl: (a) => (/^https?:\/\/\S+$/.test(Text.at(a, "url")) ? "" : "url must be an http or https address"),
    openFile: (a) => (Text.at(a, "path") ? "" : "path is required"),
    viewArtifact: (a) => (Text.at(a, "path") ? "" : "path is required"),
    revealInFinder: (a) => (Text.at(a, "path") ? "" : "path is required"),
    notifyWhenDone: () => "",
    connectDomain: (a) => (/^[A-Za-z0-9.-]+\.[A-Za-z]{2,}$/.test(Text.at(a, "domain")) ? "" : "domain must be a domain name"),
    copy: (a) => (typeof a.text === "string" || typeof a.file === "string" ? "" : "copy needs text or file"),
    sendText: (a) => (Text.at(a, "text").trim() ? "" : "text is required"),
    allowCommand: (a) => (/^Bash\(.+\)$/.test(Text.at(a, "rule")) ? "" : "rule must look like Bash(command)"),
    sendKeys: (a) => (Text.at(a, "keys") ? "" : "keys are required"),
    reviewChanges: (a) => (a.files === undefined || Array.isArray(a.files) ? "" : "files must be a list"),
    runCommand: (a) => {
      if (!Text.at(a, "command").trim()) return "command is required";
      const d = a.destination;
      if (d !== undefined && !["newTerminal", "session", "background"].includes(d)) {
        return "destination must be newTerminal, session or background";
      }
      return "";
    },
    envValue: (a) => {
      const n = Text.at(a, "name");
      return ENV_NAME_RE.test(n) || n.includes("${") ? "" : "name must be an environment variable name";
    },
    screenshot: () => "",
    speak: () => "",
  };

  // The first problem with an action record, or "" when the runner can take it.
  function problem(a) {
    if (!Json.isObject(a)) return "action must be an object";
    const type = Text.at(a, "type");
    if (!type) return "action needs a type";
    if (!Object.prototype.hasOwnProperty.call(types, type)) return "unknown action type " + Text.oneLine(type, 30);
    return types[type](a);
  }

  return {
    problem,
    openUrl: (url) => ({ type: "openUrl", url }),
    openFile: (path) => ({ type: "openFile", path }),
    runCommand: (command, destination, cwd) => {
      const a = { type: "runCommand", command, destination: destination || "newTerminal" };
      if (cwd) a.cwd = cwd;
      return a;
    },
    envValue: (name, destination) => ({ type: "envValue", name, destination: destination || { kind: "dotenv", file: ".env.local" } }),
    allowCommand: (rule) => ({ type: "allowCommand", rule }),
    sendText: (text, submit) => ({ type: "sendText", text, submit: !!submit }),
    sendKeys: (keys) => ({ type: "sendKeys", keys }),
  };
})();

// The bar's "new button" item: the user describes a button and Claude proposes it.
expose("newActionItem", () =>
  Items.make({
    id: "new-action",
    key: "new-action",
    label: "New button",
    icon: "plus",
    target: "",
    action: {
      type: "sendText",
      submit: true,
      text:
        "Make me a Tarvish bar button: ${description}. Propose it with `tarvish propose` " +
        "(run `tarvish help propose` for the format) and keep it to one button.",
      inputs: [{ name: "description", label: "What should the button do?", placeholder: "Deploy a preview to Vercel", multiline: true }],
    },
    kind: "pinned",
    review: false,
    source: "saved",
  }));

// Fills ${name} in every text of the action from the inputs. In a command line each value is
// quoted for the shell, so that what the user typed stays one argument.
const Resolve = (() => {
  function fill(v, values, quote) {
    if (typeof v === "string") {
      return v.replace(/\$\{([A-Za-z_][A-Za-z0-9_]*)\}/g, (whole, name) =>
        Object.prototype.hasOwnProperty.call(values, name) ? (quote ? Shell.quote(values[name]) : values[name]) : whole);
    }
    if (Array.isArray(v)) return v.map((x) => fill(x, values, quote));
    if (Json.isObject(v)) {
      const out = {};
      for (const k of Object.keys(v)) out[k] = k === "inputs" ? v[k] : fill(v[k], values, quote && k === "command");
      return out;
    }
    return v;
  }

  function run(item, inputs) {
    const action = Json.isObject(item.action) ? item.action : {};
    const values = {};
    for (const [k, v] of Object.entries(inputs)) if (typeof v === "string") values[k] = v;
    const declared = Array.isArray(action.inputs) ? action.inputs.filter((i) => Json.isObject(i) && typeof i.name === "string") : [];
    const missing = declared.filter((i) => i.optional !== true && !(values[i.name] || "").trim()).map((i) => i.name);
    const filled = {};
    for (const k of Object.keys(action)) {
      if (k === "inputs") continue;
      filled[k] = k === "command" ? fill(action[k], values, true) : fill(action[k], values, false);
    }
    // An environment value's name can be typed on its card.
    if (filled.type === "envValue" && values.name && (!filled.name || String(filled.name).includes("${"))) filled.name = values.name;
    return { action: filled, missing };
  }

  return { run };
})();

expose("resolve", (itemText, inputsText) => Resolve.run(Json.object(itemText), Json.object(inputsText)));

// How an item's action is presented before it runs.
expose("actionPage", (itemText, optsText) => {
  const item = Json.object(itemText);
  const opts = Json.object(optsText);
  const a = Json.isObject(item.action) ? item.action : {};
  const label = Text.at(item, "label") || Items.labelFor(a);
  const inputs = Array.isArray(a.inputs) ? a.inputs.filter((i) => Json.isObject(i) && typeof i.name === "string") : [];
  const page = { question: label, cta: "OK", needsPage: false, isForm: false, inlineEnv: false };
  if (a.type === "envValue") {
    const name = Text.at(opts, "envName") || (Text.at(a, "name").includes("${") ? "" : Text.at(a, "name"));
    page.question = name ? "Add " + name : "Add a key";
    page.cta = "Save";
    page.needsPage = true;
    // Only a tool's own key is asked for in the bar itself: its name is fixed, nothing else is
    // asked and it goes to the keyring. Any other value opens the card, which names the variable
    // (typed when the action leaves it open) and shows where the value will be saved.
    const fixedName = ENV_NAME_RE.test(Text.at(a, "name"));
    const keyring = Json.isObject(a.destination) && a.destination.kind === "keychain";
    page.inlineEnv = fixedName && keyring && inputs.length === 0;
    return page;
  }
  if (inputs.length) {
    page.needsPage = true;
    page.isForm = true;
    page.cta = a.type === "sendText" ? "Send" : a.type === "runCommand" ? "Run" : "OK";
    return page;
  }
  if (a.type === "runCommand") {
    const where = Text.at(opts, "destination") || Text.at(a, "destination") || "newTerminal";
    page.question = "Run " + Text.oneLine(Text.at(a, "command"), 80) + "?";
    page.cta = where === "background" ? "Run in background" : "Run";
    // A command Claude proposed is read before it runs.
    page.needsPage = item.review === true;
    return page;
  }
  if (a.type === "allowCommand") {
    page.question = "Let Claude run " + Text.at(a, "rule").replace(/^Bash\(([\s\S]*)\)$/, "$1") + " without asking?";
    page.cta = "Allow";
    page.needsPage = item.review === true;
  }
  return page;
}, JSON.stringify({ question: "", cta: "OK", needsPage: true, isForm: false, inlineEnv: false }));

// One short line for Claude about what the user did with an item, or "" when there is
// nothing Claude needs to know (keys typed into it, the user's own buttons that worked).
expose("claudeReport", (itemText, outcomeText, question) => {
  const item = Json.object(itemText);
  const outcome = Json.object(outcomeText);
  const a = Json.isObject(item.action) ? item.action : {};
  if (a.type === "sendKeys" || a.type === "sendText") return "";
  const label = Text.oneLine(Text.at(item, "label") || Items.labelFor(a), 60);
  const detail = Text.oneLine(Text.at(outcome, "detail"), 200);
  const q = Text.oneLine(Text.str(question), 140);
  const what = a.type === "runCommand" ? "ran " + Text.oneLine(Text.at(a, "command"), 100) : "chose “" + label + "”";
  if (outcome.skipped === true) return "[Tarvish] The user skipped “" + label + "”" + (q ? " (you asked: " + q + ")." : ".");
  if (outcome.ok === false) return "[Tarvish] The user " + what + " from the bar and it failed" + (detail ? ": " + detail : ".");
  if (item.kind === "pinned" && !q) return "";
  return "[Tarvish] The user " + what + " from the bar" + (q ? " in answer to “" + q + "”" : "") + (detail ? ": " + detail : ".");
});

expose("escapeTerminalPaths", (pathsText) =>
  Json.array(pathsText).filter((p) => typeof p === "string" && p).map(Shell.escapePath).join(" "));

// The whole new text of a dotenv file with NAME set: other lines kept as they are, the first
// line for NAME replaced (later ones for NAME dropped), the value quoted when it needs it.
const Dotenv = (() => {
  // Sourcing the file (`set -a; . ./.env`) must give back the value byte for byte: a bare "~"
  // would become the home folder, and inside double quotes a shell still expands `$`,
  // backticks and backslashes, so each is escaped.
  function quote(v) {
    if (/^[A-Za-z0-9_\-.\/:@+,%]+$/.test(v)) return v;
    if (!v.includes("'") && !/[\r\n]/.test(v)) return "'" + v + "'";
    return '"' + v.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\r/g, "\\r").replace(/\n/g, "\\n").replace(/\$/g, "\\$").replace(/`/g, "\\`") + '"';
  }

  function upsert(existing, name, value) {
    const text = typeof existing === "string" ? existing : "";
    const line = name + "=" + quote(value);
    const lines = text === "" ? [] : text.replace(/\r?\n$/, "").split(/\r?\n/);
    const re = new RegExp("^\\s*(export\\s+)?" + name + "\\s*=");
    const out = [];
    let done = false;
    for (const l of lines) {
      if (re.test(l)) {
        if (!done) out.push((/^\s*export\s/.test(l) ? "export " : "") + line);
        done = true;
      } else out.push(l);
    }
    if (!done) out.push(line);
    return out.join("\n") + "\n";
  }

  return { upsert, quote };
})();

expose("upsertDotenv", (existing, name, value) => {
  const n = Text.str(name);
  const prior = typeof existing === "string" && existing !== "undefined" ? existing : null;
  if (!ENV_NAME_RE.test(n)) return prior === null ? "" : prior;
  return Dotenv.upsert(prior, n, typeof value === "string" ? value : "");
});
