// tarvish-core.js: the core script. It decides what the bar under each terminal shows. The
// native side (CoreEngine) passes it hook notices, terminal output, screen rows and transcript
// lines, and renders the records it answers with (BarModel, BarItem, Takeover, ToolInfo, ...).
//
// Interface rules, for every exported function:
// - Arguments arrive as strings, numbers, booleans or null; compound data as JSON text that may
//   be garbage ("", "null", "undefined", half an object). Everything is parsed defensively.
// - Every function returns a string: JSON text for compound answers, "1" for yes, "" for none.
// - Nothing throws: each export is wrapped by expose(); on an exception it returns its declared
//   empty answer and records the error for debug().
// - __tarvishHost.changed() is called once per call that changed what bar(), todos() or
//   lastAsk() can show (the store's `rev` moved), never otherwise. Readers are pure.
// - Loading has no side effects: the same file also runs in the activity monitor's context,
//   where changed() does nothing and resolvePath() answers nothing.
//
// Groups of exported functions in this file (sections below, in this order):
//   A  sessions and bar state: openSession closeSession setActive setBusy claudeRunning bar
//      lastAsk markAsk completed dismiss debug (+ the `version` property)
//   B  hooks, terminal, transcript: hook sessionButtonsAfterHook output screen transcriptFeed
//      transcriptFolderName isHumanPrompt isHarnessText firstSessionCommand moveCommand
//   C  items, actions, tools, presets, buttons: newActionItem resolve actionPage claudeReport
//      escapeTerminalPaths upsertDotenv tools detectTools presets presetItems toolSecrets
//      secretSetupItem parseButtons serializeButtons mergeButtons resolveMoments setButtons
//   D  Claude's requests: stepAction suggest prepareProposal prepareBatch buildContext contextFiles
//   E  configuration, catalog, projects: parseConfig serializeConfig loadCatalog catalogVersion
//      serviceURLs recentProjects projectFolder
//   F  usage events: usageConfigure usageRecord usageClicked usageSeen usageProposalSingle
//      usageProposalShown usageProposalDecided usageCustomCreated usageDrain
//   J  (part) sharing checks the copy action needs: shareSecret sharePathCheck
//   N  to-dos: todos todoAction dismissTodo
// Groups added by later work: G chat tests, H guests, I mentions/group chat/room, J sharing
// (the rest), K select-and-ask, L activity, M outside terminals; E's templateCards and
// startProject come with project templates. Add a group as a new section before "export",
// registering each function with expose(name, fn, emptyAnswer).
(function () {
  "use strict";

  const VERSION = "1.0.0";

  // ================================================================== prelude

  // The host object, or a silent stand-in where there is none.
  const Host = (() => {
    const h = typeof __tarvishHost === "object" && __tarvishHost ? __tarvishHost : null;
    return {
      changed() {
        if (h && typeof h.changed === "function") h.changed();
      },
      resolvePath(s, p) {
        if (!h || typeof h.resolvePath !== "function") return undefined;
        const answer = h.resolvePath(s, p);
        return typeof answer === "string" ? answer : undefined;
      },
    };
  })();

  const Tarvish = {};

  // Global state shared by every module; per-tab state lives in Sessions.
  const Store = {
    rev: 0, // bumped whenever something bar(), todos() or lastAsk() shows changed
    globalRev: 0, // the part of rev that concerns every tab (buttons, catalog, tabs closing)
    errors: [], // the last 20 caught exceptions, for debug()
    activeId: "",
    busy: false,
  };

  // Marks a visible change: of one tab (its bar is rebuilt on the next ask), or of all tabs.
  function bump(t) {
    Store.rev += 1;
    if (t) t.rev += 1;
    else Store.globalRev += 1;
  }

  function recordError(name, e) {
    const text = e && e.message ? String(e.message) : String(e);
    Store.errors.push({ fn: name, error: text.slice(0, 300), at: Date.now() });
    if (Store.errors.length > 20) Store.errors.shift();
  }

  let depth = 0;

  // Registers one exported function. `empty` is the answer on an exception or for a missing
  // result; an object or array result is answered as JSON text, a boolean as "1" or "".
  function expose(name, fn, empty) {
    const fallback = empty === undefined ? "" : empty;
    if (Object.prototype.hasOwnProperty.call(Tarvish, name)) throw new Error("duplicate export " + name);
    Tarvish[name] = function (...args) {
      const before = Store.rev;
      depth += 1;
      try {
        const r = fn(...args);
        if (r === undefined || r === null) return fallback;
        if (typeof r === "string") return r;
        if (typeof r === "boolean") return r ? "1" : "";
        if (typeof r === "number") return Number.isFinite(r) ? String(r) : fallback;
        return JSON.stringify(r);
      } catch (e) {
        recordError(name, e);
        return fallback;
      } finally {
        depth -= 1;
        if (depth === 0 && Store.rev !== before) Host.changed();
      }
    };
  }

  const Json = {
    parse(text, fallback) {
      if (typeof text !== "string" || text === "" || text === "undefined") return fallback;
      try {
        const v = JSON.parse(text);
        return v === undefined ? fallback : v;
      } catch (e) {
        return fallback;
      }
    },
    object(text) {
      const v = Json.parse(text, null);
      return Json.isObject(v) ? v : {};
    },
    array(text) {
      const v = Json.parse(text, null);
      return Array.isArray(v) ? v : [];
    },
    isObject(v) {
      return v !== null && typeof v === "object" && !Array.isArray(v);
    },
    // A deep copy with object keys sorted, for stable comparison and hashing.
    canonical(v) {
      if (Array.isArray(v)) return "[" + v.map(Json.canonical).join(",") + "]";
      if (Json.isObject(v)) {
        return "{" + Object.keys(v).sort().map((k) => JSON.stringify(k) + ":" + Json.canonical(v[k])).join(",") + "}";
      }
      return JSON.stringify(v === undefined ? null : v);
    },
  };

  const Text = {
    // A text argument: anything that is not a real string (including the bridge's "undefined"
    // for a missing argument) reads as "".
    str(v) {
      return typeof v === "string" && v !== "undefined" ? v : "";
    },
    // A string member of an object, else "".
    at(o, key) {
      return o && typeof o[key] === "string" ? o[key] : "";
    },
    oneLine(s, max) {
      const t = String(s).replace(/\s+/g, " ").trim();
      return max && t.length > max ? t.slice(0, max - 1) + "…" : t;
    },
    // Removes terminal escape sequences and carriage-return overdraws.
    stripAnsi(s) {
      return String(s)
        .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g, "")
        .replace(/\x1b\[[0-9;?<>=!]*[ -\/]*[@-~]/g, "")
        .replace(/\x1b[()*+][0-9A-Za-z]/g, "")
        .replace(/\x1b[=>78cDEHMNOZ]/g, "")
        .replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, "");
    },
  };

  // FNV-1a, 32 bits, as 8 hex digits: short stable ids from any text.
  function hash(text) {
    let h = 0x811c9dc5;
    const s = String(text);
    for (let i = 0; i < s.length; i += 1) {
      h ^= s.charCodeAt(i);
      h = Math.imul(h, 0x01000193) >>> 0;
    }
    return ("0000000" + h.toString(16)).slice(-8);
  }

  const Paths = {
    base(p) {
      const t = String(p).replace(/\/+$/, "");
      const i = t.lastIndexOf("/");
      return i >= 0 ? t.slice(i + 1) : t;
    },
    isAbs(p) {
      return typeof p === "string" && (p.startsWith("/") || p.startsWith("~"));
    },
    // "." and ".." resolved, doubled slashes dropped; relative paths stay relative.
    normalize(p) {
      const abs = p.startsWith("/");
      const out = [];
      for (const part of p.split("/")) {
        if (part === "" || part === ".") continue;
        if (part === "..") {
          if (out.length && out[out.length - 1] !== "..") out.pop();
          else if (!abs) out.push("..");
        } else out.push(part);
      }
      return (abs ? "/" : "") + out.join("/");
    },
    join(dir, p) {
      if (!dir || p.startsWith("/")) return p;
      return dir.replace(/\/+$/, "") + "/" + p;
    },
  };

  const Shell = {
    // One argument for a POSIX shell: single quotes, each ' written as '\''.
    quote(s) {
      return "'" + String(s).replace(/'/g, "'\\''") + "'";
    },
    // Backslash escaping as a terminal does for a dropped file.
    escapePath(s) {
      return String(s).replace(/[^A-Za-z0-9_\-.\/~+@%:,=]/g, (c) => "\\" + c);
    },
  };

  const UUID_RE = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
  const ENV_NAME_RE = /^[A-Za-z_][A-Za-z0-9_]*$/;

  // ================================================================== A. sessions and tabs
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

  // ================================================================== action records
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

  // ================================================================== items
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

  // Web addresses: normalising for dedupe and shortening for labels.
  const Urls = (() => {
    const LOCAL = /^(localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]|[a-z0-9-]+\.localhost)$/i;

    function parse(u) {
      const m = /^(https?):\/\/([^\/?#:]+|\[[^\]]+\])(?::(\d+))?([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(u);
      if (!m) return null;
      return { scheme: m[1].toLowerCase(), host: m[2].toLowerCase(), port: m[3] || "", path: m[4] || "", query: m[5] || "" };
    }

    // Scheme and host lower-cased, default port, trailing "/" and fragment dropped; 0.0.0.0
    // (a server listening on every address) becomes localhost, which a browser can open.
    function normalize(u) {
      const p = parse(u);
      if (!p) return "";
      const host = p.host === "0.0.0.0" || p.host === "[::]" ? "localhost" : p.host;
      const port = (p.scheme === "http" && p.port === "80") || (p.scheme === "https" && p.port === "443") ? "" : p.port;
      const path = p.path.replace(/\/+$/, "");
      return p.scheme + "://" + host + (port ? ":" + port : "") + path + p.query;
    }

    function isLocal(u) {
      const p = parse(u);
      return !!p && LOCAL.test(p.host);
    }

    function short(u) {
      const p = parse(u);
      if (!p) return Text.oneLine(u, 40);
      const host = p.host === "0.0.0.0" ? "localhost" : p.host.replace(/^www\./, "");
      const path = p.path.replace(/\/+$/, "");
      return Text.oneLine(host + (p.port ? ":" + p.port : "") + (path.length > 1 ? path : ""), 40);
    }

    return { normalize, isLocal, short };
  })();

  // ================================================================== C. tool catalogue
  // The built-in table of developer tools, replaced by a signed catalog when one is loaded.
  // Each tool: id, name, color, pill, blurb, detect {cli, files}, requires [{cli, install, auth}],
  // secrets (environment keys its commands need, kept in the keyring) and presets (its buttons).
  const Catalog = (() => {
    const run = (command, destination) => Act.runCommand(command, destination);
    const preset = (id, label, icon, action, extra) => Object.assign({ id, label, icon, action }, extra || {});

    const BUILTIN = [
      {
        id: "git", name: "Git", color: "#F05032", pill: "git", blurb: "Version control for the project.",
        detect: { cli: "git", files: [".git"] },
        requires: [{ cli: "git", install: "sudo apt install git" }],
        presets: [
          preset("status", "Status", "list", run("git status", "session")),
          preset("review", "Review changes", "diff", { type: "reviewChanges", files: [] }),
          preset("commit", "Commit", "checkmark", Object.assign(run("git add -A && git commit -m ${message}", "background"), {
            inputs: [{ name: "message", label: "Message", placeholder: "What changed" }],
          })),
          preset("push", "Push", "arrow.up", run("git push", "background")),
        ],
      },
      {
        id: "github", name: "GitHub", color: "#8957E5", pill: "gh", blurb: "Pull requests and issues from the command line.",
        detect: { cli: "gh", files: [".github"] },
        requires: [{ cli: "gh", install: "sudo apt install gh", auth: "gh auth login" }],
        secrets: ["GH_TOKEN"],
        presets: [
          preset("pr", "Open pull request", "arrow.branch", run("gh pr create --web", "background")),
          preset("prs", "Pull requests", "list", run("gh pr status", "session")),
          preset("repo", "Open repository", "link", run("gh repo view --web", "background")),
        ],
      },
      {
        id: "npm", name: "npm", color: "#CB3837", pill: "npm", blurb: "Node.js packages and scripts.",
        detect: { cli: "npm", files: ["package.json", "package-lock.json"] },
        requires: [{ cli: "npm", install: "sudo apt install npm" }],
        presets: [
          preset("dev", "Dev server", "play", run("npm run dev", "newTerminal"), { triggers: ["always"] }),
          preset("test", "Test", "checkmark", run("npm test", "session")),
          preset("install", "Install", "arrow.down", run("npm install", "background")),
          preset("build", "Build", "hammer", run("npm run build", "session")),
        ],
      },
      {
        id: "pnpm", name: "pnpm", color: "#F69220", pill: "pnpm", blurb: "Fast Node.js package manager.",
        detect: { cli: "pnpm", files: ["pnpm-lock.yaml", "pnpm-workspace.yaml"] },
        requires: [{ cli: "pnpm", install: "npm install -g pnpm" }],
        presets: [
          preset("dev", "Dev server", "play", run("pnpm dev", "newTerminal")),
          preset("test", "Test", "checkmark", run("pnpm test", "session")),
          preset("install", "Install", "arrow.down", run("pnpm install", "background")),
        ],
      },
      {
        id: "yarn", name: "Yarn", color: "#2C8EBB", pill: "yarn", blurb: "Node.js package manager.",
        detect: { cli: "yarn", files: ["yarn.lock"] },
        requires: [{ cli: "yarn", install: "npm install -g yarn" }],
        presets: [
          preset("dev", "Dev server", "play", run("yarn dev", "newTerminal")),
          preset("test", "Test", "checkmark", run("yarn test", "session")),
          preset("install", "Install", "arrow.down", run("yarn install", "background")),
        ],
      },
      {
        id: "bun", name: "Bun", color: "#FBF0DF", pill: "bun", blurb: "JavaScript runtime and package manager.",
        detect: { cli: "bun", files: ["bun.lockb", "bun.lock", "bunfig.toml"] },
        requires: [{ cli: "bun", install: "npm install -g bun" }],
        presets: [
          preset("dev", "Dev server", "play", run("bun run dev", "newTerminal")),
          preset("test", "Test", "checkmark", run("bun test", "session")),
          preset("install", "Install", "arrow.down", run("bun install", "background")),
        ],
      },
      {
        id: "python", name: "Python", color: "#3776AB", pill: "py", blurb: "Python projects and tests.",
        detect: { cli: "python3", files: ["pyproject.toml", "requirements.txt", "setup.py", "Pipfile"] },
        requires: [{ cli: "python3", install: "sudo apt install python3" }],
        presets: [
          preset("test", "Test", "checkmark", run("python3 -m pytest", "session")),
          preset("venv", "Make venv", "shippingbox", run("python3 -m venv .venv", "background")),
        ],
      },
      {
        id: "uv", name: "uv", color: "#DE5FE9", pill: "uv", blurb: "Python packages and environments.",
        detect: { cli: "uv", files: ["uv.lock"] },
        requires: [{ cli: "uv", install: "pipx install uv" }],
        presets: [
          preset("sync", "Sync", "arrow.down", run("uv sync", "background")),
          preset("test", "Test", "checkmark", run("uv run pytest", "session")),
        ],
      },
      {
        id: "cargo", name: "Cargo", color: "#DEA584", pill: "rs", blurb: "Rust builds and tests.",
        detect: { cli: "cargo", files: ["Cargo.toml"] },
        requires: [{ cli: "cargo", install: "sudo apt install cargo" }],
        presets: [
          preset("build", "Build", "hammer", run("cargo build", "session")),
          preset("test", "Test", "checkmark", run("cargo test", "session")),
          preset("run", "Run", "play", run("cargo run", "newTerminal")),
        ],
      },
      {
        id: "go", name: "Go", color: "#00ADD8", pill: "go", blurb: "Go builds and tests.",
        detect: { cli: "go", files: ["go.mod"] },
        requires: [{ cli: "go", install: "sudo apt install golang" }],
        presets: [
          preset("test", "Test", "checkmark", run("go test ./...", "session")),
          preset("run", "Run", "play", run("go run .", "newTerminal")),
        ],
      },
      {
        id: "make", name: "Make", color: "#A2AAAD", pill: "make", blurb: "The project's Makefile targets.",
        detect: { cli: "make", files: ["Makefile", "makefile", "GNUmakefile"] },
        requires: [{ cli: "make", install: "sudo apt install make" }],
        presets: [
          preset("build", "Make", "hammer", run("make", "session")),
          preset("test", "Make test", "checkmark", run("make test", "session")),
        ],
      },
      {
        id: "docker", name: "Docker", color: "#2496ED", pill: "docker", blurb: "Containers and compose stacks.",
        detect: { cli: "docker", files: ["Dockerfile", "docker-compose.yml", "docker-compose.yaml", "compose.yaml", "compose.yml"] },
        requires: [{ cli: "docker", install: "sudo apt install docker.io" }],
        presets: [
          preset("up", "Compose up", "play", run("docker compose up", "newTerminal")),
          preset("ps", "Containers", "list", run("docker ps", "session")),
          preset("down", "Compose down", "stop", run("docker compose down", "background")),
        ],
      },
      {
        id: "vercel", name: "Vercel", color: "#FFFFFF", pill: "▲", blurb: "Deploy previews and production.",
        detect: { cli: "vercel", files: ["vercel.json", ".vercel"] },
        requires: [{ cli: "vercel", install: "npm install -g vercel", auth: "vercel login" }],
        secrets: ["VERCEL_TOKEN"],
        help: { VERCEL_TOKEN: "https://vercel.com/account/tokens" },
        presets: [
          preset("preview", "Deploy preview", "paperplane", run("vercel", "background")),
          preset("prod", "Deploy production", "paperplane.fill", run("vercel --prod", "background")),
        ],
      },
      {
        id: "netlify", name: "Netlify", color: "#00C7B7", pill: "ntl", blurb: "Deploy sites and functions.",
        detect: { cli: "netlify", files: ["netlify.toml"] },
        requires: [{ cli: "netlify", install: "npm install -g netlify-cli", auth: "netlify login" }],
        secrets: ["NETLIFY_AUTH_TOKEN"],
        help: { NETLIFY_AUTH_TOKEN: "https://app.netlify.com/user/applications#personal-access-tokens" },
        presets: [
          preset("preview", "Deploy preview", "paperplane", run("netlify deploy", "background")),
          preset("prod", "Deploy production", "paperplane.fill", run("netlify deploy --prod", "background")),
        ],
      },
      {
        id: "supabase", name: "Supabase", color: "#3ECF8E", pill: "supa", blurb: "Postgres database, auth and storage.",
        detect: { cli: "supabase", files: ["supabase"] },
        requires: [{ cli: "supabase", install: "npm install -g supabase", auth: "supabase login" }],
        secrets: ["SUPABASE_ACCESS_TOKEN"],
        help: { SUPABASE_ACCESS_TOKEN: "https://supabase.com/dashboard/account/tokens" },
        presets: [
          preset("start", "Start local", "play", run("supabase start", "newTerminal")),
          preset("studio", "Studio", "link", Act.openUrl("http://localhost:54323")),
          preset("migrate", "Push migrations", "arrow.up", run("supabase db push", "background")),
        ],
      },
      {
        id: "stripe", name: "Stripe", color: "#635BFF", pill: "stripe", blurb: "Payments: webhooks and the dashboard.",
        detect: { cli: "stripe", files: [] },
        requires: [{ cli: "stripe", install: "see https://docs.stripe.com/stripe-cli", auth: "stripe login" }],
        secrets: ["STRIPE_API_KEY"],
        help: { STRIPE_API_KEY: "https://dashboard.stripe.com/test/apikeys" },
        presets: [
          preset("listen", "Forward webhooks", "antenna", run("stripe listen --forward-to localhost:3000/api/webhooks", "newTerminal")),
          preset("dashboard", "Dashboard", "link", Act.openUrl("https://dashboard.stripe.com/test/payments")),
        ],
      },
      {
        id: "fly", name: "Fly.io", color: "#8B5CF6", pill: "fly", blurb: "Deploy apps close to users.",
        detect: { cli: "flyctl", files: ["fly.toml"] },
        requires: [{ cli: "flyctl", install: "see https://fly.io/docs/flyctl/install/", auth: "flyctl auth login" }],
        secrets: ["FLY_API_TOKEN"],
        help: { FLY_API_TOKEN: "https://fly.io/user/personal_access_tokens" },
        presets: [
          preset("deploy", "Deploy", "paperplane", run("flyctl deploy", "background")),
          preset("logs", "Logs", "list", run("flyctl logs", "newTerminal")),
        ],
      },
      {
        id: "firebase", name: "Firebase", color: "#FFCA28", pill: "fb", blurb: "Hosting, functions and emulators.",
        detect: { cli: "firebase", files: ["firebase.json", ".firebaserc"] },
        requires: [{ cli: "firebase", install: "npm install -g firebase-tools", auth: "firebase login" }],
        presets: [
          preset("emulators", "Emulators", "play", run("firebase emulators:start", "newTerminal")),
          preset("deploy", "Deploy", "paperplane", run("firebase deploy", "background")),
        ],
      },
      {
        id: "aws", name: "AWS", color: "#FF9900", pill: "aws", blurb: "Amazon Web Services command line.",
        detect: { cli: "aws", files: ["samconfig.toml", "cdk.json"] },
        requires: [{ cli: "aws", install: "see https://aws.amazon.com/cli/", auth: "aws configure" }],
        secrets: ["AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"],
        presets: [preset("whoami", "Who am I", "person", run("aws sts get-caller-identity", "background"))],
      },
    ];

    const BUILTIN_VERSION = "builtin-1";
    const BUILTIN_SERVICES = ["https://tarvish.dev"];

    let tools = BUILTIN;
    let version = BUILTIN_VERSION;
    let services = BUILTIN_SERVICES;

    function byId(id) {
      return tools.find((t) => t.id === id) || null;
    }

    // The ToolInfo record (requires always a list).
    function info(t) {
      const out = {
        id: t.id,
        name: t.name,
        color: t.color,
        pill: t.pill,
        requires: Array.isArray(t.requires) ? t.requires : [],
      };
      if (typeof t.blurb === "string") out.blurb = t.blurb;
      if (Json.isObject(t.detect)) out.detect = t.detect;
      return out;
    }

    // A catalog from the maker's service: {version, tools:[...], services?:[...]}. Every tool
    // needs id, name, color and pill texts; one bad tool refuses the whole catalog.
    function load(c) {
      if (!Json.isObject(c)) return { ok: false, error: "not an object" };
      if (typeof c.version !== "string" || !c.version) return { ok: false, error: "no version" };
      if (!Array.isArray(c.tools) || c.tools.length === 0) return { ok: false, error: "no tools" };
      const seen = new Set();
      for (const t of c.tools) {
        if (!Json.isObject(t) || ["id", "name", "color", "pill"].some((k) => typeof t[k] !== "string" || !t[k])) {
          return { ok: false, error: "a tool lacks id, name, color or pill" };
        }
        if (seen.has(t.id)) return { ok: false, error: "tool " + t.id + " is listed twice" };
        seen.add(t.id);
      }
      tools = c.tools;
      version = c.version;
      if (Array.isArray(c.services)) {
        const urls = c.services.filter((u) => typeof u === "string" && /^https:\/\//.test(u));
        if (urls.length) services = urls;
      }
      bump();
      return { ok: true, version };
    }

    return {
      all: () => tools,
      byId,
      info,
      load,
      version: () => version,
      services: () => services,
    };
  })();

  // Preset buttons of a tool: its catalogue presets, or the user's edited list for that tool.
  // Preset ids are "<tool>.<id>" so that the tool can be read back from any button id.
  const Presets = (() => {
    function forTool(toolId, overrides) {
      const tool = Catalog.byId(toolId);
      const mine = Json.isObject(overrides) ? overrides[toolId] : undefined;
      let list = null;
      if (Array.isArray(mine)) list = mine;
      else if (Json.isObject(mine) && Array.isArray(mine.buttons)) list = mine.buttons;
      if (!list) list = tool && Array.isArray(tool.presets) ? tool.presets : [];
      const out = [];
      for (const p of list) {
        if (!Json.isObject(p) || Act.problem(p.action)) continue;
        const own = typeof p.id === "string" && p.id ? p.id.replace(new RegExp("^" + toolId + "\\."), "") : hash(Json.canonical(p.action));
        const b = Object.assign({}, p, { id: toolId + "." + own, tool: toolId, scope: "user" });
        if (typeof b.label !== "string" || !b.label) b.label = Items.labelFor(b.action);
        if (!Array.isArray(b.needsKeys) && tool && Array.isArray(tool.secrets) && p.action.type === "runCommand") {
          b.needsKeys = tool.secrets.slice();
        }
        out.push(b);
      }
      return out;
    }

    function item(button, kind, source) {
      const [key, icon] = Items.look(button.action);
      return Items.make({
        id: "p:" + button.id,
        key,
        label: button.label,
        icon: typeof button.icon === "string" ? button.icon : icon,
        target: Text.at(button.action, "url") || Text.at(button.action, "path") || Text.at(button.action, "command"),
        action: button.action,
        kind,
        review: false,
        source,
        buttonId: button.id,
        needsKeys: button.needsKeys,
      });
    }

    function secrets(toolId) {
      const t = Catalog.byId(toolId);
      return t && Array.isArray(t.secrets) ? t.secrets.filter((s) => typeof s === "string") : [];
    }

    // The item that asks for one missing key of a tool and keeps it in the keyring.
    function setupItem(toolId, env) {
      const t = Catalog.byId(toolId);
      if (!ENV_NAME_RE.test(env)) return null;
      const action = { type: "envValue", name: env, destination: { kind: "keychain" } };
      const help = t && Json.isObject(t.help) ? t.help[env] : undefined;
      if (typeof help === "string" && /^https:\/\//.test(help)) action.helpUrl = help;
      return Items.make({
        id: "setup:" + toolId + ":" + env,
        key: "add-key",
        label: "Add " + env,
        icon: "key",
        target: env,
        action,
        kind: "setup",
        review: false,
        source: "catalog",
        buttonId: toolId + ".setup",
      });
    }

    return { forTool, item, secrets, setupItem };
  })();

  // ================================================================== C. custom buttons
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

  // ================================================================== detectors
  // Turn what Claude says and shows into candidates {key, kind, target, action, label}. `key`
  // is what makes two sightings the same item: the action type plus the normalised target.
  const Detect = (() => {
    const CLI = new Set(("npm npx pnpm yarn bun bunx node deno python python3 pip pip3 pipx uv poetry pytest " +
      "cargo rustc rustup go make cmake ninja docker docker-compose podman kubectl helm git gh vercel netlify " +
      "supabase stripe flyctl fly firebase aws gcloud az terraform brew apt sudo bundle rails rake mix php " +
      "composer dotnet java mvn gradle ./gradlew sh bash zsh curl wget xdg-open code claude tarvish " +
      "prisma drizzle-kit next vite jest vitest playwright tsc eslint prettier ruff black mypy django-admin " +
      "flask uvicorn gunicorn redis-server psql mysql sqlite3 ssh scp rsync tmux").split(" "));
    const LOCKS = /(^|\/)(package-lock\.json|yarn\.lock|pnpm-lock\.yaml|bun\.lockb?|Cargo\.lock|poetry\.lock|Gemfile\.lock|composer\.lock|uv\.lock|go\.sum)$/;
    const SKIP_DIRS = /(^|\/)(node_modules|\.git|\.venv|venv|__pycache__|dist|build|target|\.next)\//;
    const URL_RE = /\bhttps?:\/\/[^\s<>"'`]+/gi;
    const ENV_RE = /\b[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+\b/g;
    const ENV_WORDS = /\b(add|set|setting|missing|need|needs|needed|provide|export|required|requires|configure|put|paste|define|supply)\b/i;

    function urlCandidates(text, localOnly) {
      const out = [];
      for (const m of String(text).matchAll(URL_RE)) {
        let u = m[0];
        // Sentence punctuation and unbalanced closing brackets are not part of the address.
        for (;;) {
          const last = u[u.length - 1];
          if (".,;:!?*_".includes(last)) u = u.slice(0, -1);
          else if (last === ")" && (u.match(/\(/g) || []).length < (u.match(/\)/g) || []).length) u = u.slice(0, -1);
          else if ((last === "]" || last === "}") && !u.includes(last === "]" ? "[" : "{")) u = u.slice(0, -1);
          else break;
        }
        const norm = Urls.normalize(u);
        if (!norm) continue;
        const local = Urls.isLocal(u);
        if (localOnly && !local) continue;
        const open = local ? Urls.normalize(u.replace("://0.0.0.0", "://localhost")) : u;
        out.push({ key: "openUrl " + norm, kind: local ? "preview" : "url", target: open, action: Act.openUrl(open), label: "Open " + Urls.short(u) });
      }
      return out;
    }

    // Where a path named in a session lies: {abs, exists, isDir} from the native side, cached
    // per turn; none where nobody answers (the activity context, tests without a resolver).
    function resolved(t, p) {
      const key = t.turn + "|" + p;
      if (t.pathCache.has(key)) return t.pathCache.get(key);
      const v = Json.parse(Host.resolvePath(t.id, p), null);
      const answer = Json.isObject(v) && typeof v.abs === "string" ? v : null;
      if (t.pathCache.size > 200) t.pathCache.clear();
      t.pathCache.set(key, answer);
      return answer;
    }

    function fileCandidate(t, p, mustExist) {
      const clean = p.replace(/:\d+(?::\d+)?$/, "");
      if (!clean || clean.includes("://") || SKIP_DIRS.test(clean) || LOCKS.test(clean)) return null;
      const r = resolved(t, clean);
      let abs = clean;
      if (r) {
        if (!r.exists || r.isDir) return null;
        abs = r.abs;
      } else if (mustExist || !clean.startsWith("/")) {
        return null;
      }
      if (SKIP_DIRS.test(abs) || LOCKS.test(abs)) return null;
      return { key: "openFile " + abs, kind: "file", target: abs, action: Act.openFile(abs), label: "Open " + Paths.base(abs) };
    }

    // Paths named in Claude's reply: in backticks, or bare with a folder part and an extension.
    function fileCandidates(t, text) {
      const out = [];
      const seen = new Set();
      const consider = (found) => {
        const p = found.replace(/[.,:;]+$/, "");
        if (seen.has(p) || !/\.[A-Za-z][A-Za-z0-9]{0,7}(:\d+)*$/.test(p) || /^\d+(\.\d+)+$/.test(p)) return;
        seen.add(p);
        const c = fileCandidate(t, p, true);
        if (c) out.push(c);
      };
      for (const m of String(text).matchAll(/`([^`\s]+)`/g)) consider(m[1]);
      for (const m of String(text).matchAll(/(?:^|[\s("'\[])((?:~|\.{1,2})?\/?(?:[\w.@+-]+\/)+[\w.@+-]+)(?=$|[\s)"',;!?\]]|[.:](?:\s|$))/gm)) {
        consider(m[1]);
      }
      return out;
    }

    function looksLikeCommand(span) {
      const s = span.trim().replace(/^\$\s+/, "");
      if (!s || s.length > 200 || /[\n\r]/.test(s)) return "";
      const first = s.split(/\s+/)[0];
      if (CLI.has(first)) return s;
      if (first.startsWith("./") && first.length > 2) return s;
      return "";
    }

    // Commands Claude tells the user to run: a backticked command after "run", "try", "start it
    // with"..., or a one-line shell block. Commands Claude just ran itself are not offered.
    function commandCandidates(t, text) {
      const out = [];
      const add = (cmd) => {
        const c = Text.oneLine(cmd);
        if (!c || t.ranCommands.includes(c) || out.some((o) => o.target === c)) return;
        out.push({ key: "runCommand " + c, kind: "command", target: c, action: Act.runCommand(c, "newTerminal"), label: "Run " + Text.oneLine(c, 40), review: true });
      };
      const s = String(text);
      for (const m of s.matchAll(/(^|[^`])`([^`\n]+)`(?!`)/g)) {
        const before = s.slice(Math.max(0, m.index - 60), m.index + m[1].length);
        if (!/\b(run|running|execute|type|try|start(?:ing)?(?:\s+it)?(?:\s+(?:with|by))?|launch|use|using|via|with|then)\b[^.`\n]*$/i.test(before)) continue;
        const cmd = looksLikeCommand(m[2]);
        if (cmd) add(cmd);
      }
      for (const m of s.matchAll(/```(?:bash|sh|shell|zsh|console|terminal)?[ \t]*\n([^\n`]+)\n```/g)) {
        const cmd = looksLikeCommand(m[1]);
        if (cmd) add(cmd);
      }
      return out;
    }

    // Environment keys asked for: an UPPER_SNAKE name with KEY, TOKEN, SECRET, URL, PASSWORD
    // or DSN in it, in a sentence that asks to add, set or provide it (or says it is missing).
    function envCandidates(text) {
      const out = [];
      for (const sentence of String(text).split(/(?<=[.!?])\s+|\n/)) {
        if (!ENV_WORDS.test(sentence)) continue;
        for (const m of sentence.matchAll(ENV_RE)) {
          const name = m[0];
          if (!/(KEY|TOKEN|SECRET|URL|PASSWORD|DSN)/.test(name) || out.some((o) => o.target === name)) continue;
          out.push({ key: "envValue " + name, kind: "env", target: name, action: Act.envValue(name), label: "Add " + name });
        }
      }
      return out;
    }

    // A tool call refused by Claude Code's permission rules (not by the user's own "No").
    function deniedCandidate(text, command) {
      const s = String(text);
      let cmd = "";
      const m = /Permission to use Bash with command ([\s\S]+?) has been denied/.exec(s);
      if (m) cmd = m[1];
      else if (/requested permissions? to use Bash/i.test(s) || /permission.*denied/i.test(s)) cmd = command || "";
      cmd = Text.oneLine(cmd);
      if (!cmd) return null;
      const rule = "Bash(" + cmd + ")";
      return { key: "allowCommand " + rule, kind: "denied", target: rule, action: Act.allowCommand(rule), label: "Allow " + Text.oneLine(cmd, 40) };
    }

    // A reply that ends with a question and two or three short listed options.
    function questionCandidate(text) {
      const lines = String(text).trim().split("\n").map((l) => l.trim()).filter((l) => l);
      if (lines.length < 3) return null;
      const options = [];
      let i = lines.length - 1;
      let question = "";
      if (/\?$/.test(lines[i]) && !/^([-*•]|\d+[.)]|[a-c][.)])\s+/.test(lines[i])) {
        question = lines[i];
        i -= 1;
      }
      while (i >= 0) {
        const m = /^(?:[-*•]|\d+[.)]|[a-cA-C][.)])\s+(.+)$/.exec(lines[i]);
        if (!m) break;
        options.unshift(m[1].replace(/\*\*/g, "").trim());
        i -= 1;
      }
      if (!question && i >= 0 && /\?\s*:?$/.test(lines[i])) question = lines[i].replace(/:$/, "");
      if (!question || options.length < 2 || options.length > 3 || options.some((o) => o.length > 60)) return null;
      return { key: "answer " + hash(question + "|" + options.join("|")), kind: "answer", question: Text.oneLine(question, 140), options };
    }

    // Lines of plain shell output: local servers and missing keys.
    function outputCandidates(line) {
      const out = urlCandidates(line, true);
      if (/\b(missing|not set|not defined|is required|must be set|undefined|no value)\b/i.test(line)) {
        for (const m of line.matchAll(ENV_RE)) {
          const name = m[0];
          if (/(KEY|TOKEN|SECRET|URL|PASSWORD|DSN)/.test(name) && !out.some((o) => o.target === name)) {
            out.push({ key: "envValue " + name, kind: "env", target: name, action: Act.envValue(name), label: "Add " + name });
          }
        }
      }
      return out;
    }

    // Everything a reply of Claude's offers.
    function reply(t, text) {
      return [].concat(urlCandidates(text, false), fileCandidates(t, text), commandCandidates(t, text), envCandidates(text));
    }

    return { urlCandidates, fileCandidate, fileCandidates, commandCandidates, envCandidates, deniedCandidate, questionCandidate, outputCandidates, reply, resolved };
  })();

  // ================================================================== contextual items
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

  // ================================================================== takeovers and asks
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
      t.asks.set(id, { id, question: entry.question || entry.title, why: "", state: "", pinned: entry.pinned === true, at: entry.at });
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

  // ================================================================== A. the bar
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

  // Runs a change that may alter what a tab's cards show; bumps when the view differs.
  function reviewHolding(tabs, change) {
    const before = tabs.map(Queue.viewSig);
    change();
    const after = tabs.map(Queue.viewSig);
    before.forEach((sig, i) => {
      if (sig !== after[i]) bump(tabs[i]);
    });
  }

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

  expose("lastAsk", (s) => {
    const t = Sessions.get(s);
    if (!t) return "";
    let newest = null;
    for (const ask of t.asks.values()) if (!newest || ask.at >= newest.at) newest = ask;
    for (const ask of Queue.history) if (ask.session === t.id && (!newest || ask.at > newest.at)) newest = ask;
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

  // ================================================================== B. prompts and harness text
  // Text Claude Code itself puts into the prompt stream (command wrappers, reminders, hook
  // output) starts with a tag such as <command-name> or <system-reminder>.
  function isHarnessText(text) {
    return /^<[a-z]+(-[a-z]+)+[\s>\/]/.test(String(text).replace(/^\s+/, ""));
  }

  function isHumanPrompt(text) {
    const s = Text.str(text);
    if (!s.trim() || isHarnessText(s)) return false;
    if (/^Caveat: The messages below were generated by the user while running local commands/.test(s)) return false;
    if (/^\[Request interrupted by user/.test(s.trim())) return false;
    return true;
  }

  expose("isHumanPrompt", (text) => (isHumanPrompt(text) ? "1" : ""));
  expose("isHarnessText", (text) => (isHarnessText(Text.str(text)) ? "1" : ""));
  expose("firstSessionCommand", () => "claude");
  expose("moveCommand", (chatId) => {
    const id = Text.str(chatId).trim();
    return UUID_RE.test(id) ? "claude --resume " + id + " --fork-session" : "";
  });
  // Claude Code names a project's transcript folder by replacing every character that is not
  // an ASCII letter or digit with "-".
  expose("transcriptFolderName", (path) => Text.str(path).replace(/[^A-Za-z0-9]/g, "-"));

  // ================================================================== B. hook notices
  const Hooks = (() => {
    const DEDUPE_MS = 2000;
    const OFFER_TURNS = 3;

    // The same notice can arrive twice (the application's hook and a plugin's); its copies
    // share this fingerprint.
    function fingerprint(t, p) {
      return hash(Json.canonical([t.claudeSessionId, p.hook_event_name, p.session_id, p.prompt, p.tool_name, p.tool_input, p.tool_use_id, p.source, p.agent_id, p.text, p.reason, p.prompt_id, p.uuid]));
    }

    function duplicate(t, p) {
      const now = Date.now();
      for (const [k, at] of t.seen) if (now - at > DEDUPE_MS) t.seen.delete(k);
      const f = fingerprint(t, p);
      if (t.seen.has(f)) return true;
      t.seen.set(f, now);
      return false;
    }

    function momentsMatter() {
      return Buttons.all().some((b) => Array.isArray(b.moments) && b.moments.some((m) => m !== "always"));
    }

    function fire(t, moment) {
      if (t.moments.get(moment) === t.turn) return;
      t.moments.set(moment, t.turn);
      if (momentsMatter()) bump(t);
    }

    function setWorking(t, working) {
      if (t.working === working) return;
      t.working = working;
      if (momentsMatter()) bump(t);
    }

    // A card for a candidate that needs the user's answer rather than a button.
    function offerCard(t, c, from, origin) {
      if (c.kind === "env") {
        return Queue.add(t, {
          sig: c.key,
          kind: "env",
          title: "Missing " + c.target,
          detail: "Add " + c.target + " to the project's .env.local so the app can use it.",
          question: "Add " + c.target + "?",
          cta: "Add key",
          items: [{ action: c.action, label: "Add " + c.target, target: c.target, key: "add-key", icon: "key" }],
          from,
          origin,
        });
      }
      if (c.kind === "denied") {
        const cmd = c.target.replace(/^Bash\(([\s\S]*)\)$/, "$1");
        return Queue.add(t, {
          sig: c.key,
          kind: "denied",
          title: "Claude wasn't allowed to run a command",
          detail: cmd,
          question: "Allow " + Text.oneLine(cmd, 60) + " from now on?",
          cta: "Allow",
          items: [{ action: c.action, label: "Allow", target: c.target, key: "allow", icon: "shield" }],
          from,
          origin,
        });
      }
      if (c.kind === "answer") {
        return Queue.add(t, {
          sig: c.key,
          kind: "answer",
          title: "Claude asks",
          detail: "",
          question: c.question,
          cta: "Answer",
          items: c.options.map((o, n) => ({ action: Act.sendText(o, true), label: o, key: "answer-" + (n + 1), icon: "reply" })),
          from,
          origin,
        });
      }
      return null;
    }

    // Candidates become contextual items, or cards for what needs an answer.
    function take(t, cands, source, from) {
      for (const c of cands) {
        if (c.kind === "env" || c.kind === "denied" || c.kind === "answer") offerCard(t, c, from, source);
        else Context.see(t, c, source);
      }
    }

    // What Claude says at the end of a step: the reply's links, files, commands and keys, and
    // a closing question with options.
    function replyText(t, text, source) {
      take(t, Detect.reply(t, text), source, "claude");
      const q = Detect.questionCandidate(text);
      if (q) offerCard(t, q, "claude", source);
    }

    // A person's prompt starts a turn: on-screen prompts and unpinned offers go, old items expire.
    function newTurn(t) {
      t.turn += 1;
      setWorking(t, true);
      fire(t, "prompt");
      for (const e of t.queue.slice()) {
        if (e.origin === "screen" || (Queue.OFFERS.has(e.kind) && e.pinned !== true)) Queue.remove(t, e.id, "cleared");
        else if (t.turn - e.turn >= OFFER_TURNS) Queue.remove(t, e.id, "cleared");
      }
      Context.expire(t);
      Context.dropGoneFiles(t);
    }

    function toolUse(t, p) {
      const name = Text.at(p, "tool_name");
      const input = Json.isObject(p.tool_input) ? p.tool_input : {};
      const response = p.tool_response;
      if (["Write", "Edit", "MultiEdit", "NotebookEdit"].includes(name)) {
        const path = Text.at(input, "file_path") || Text.at(input, "notebook_path");
        const c = path ? Detect.fileCandidate(t, path, false) : null;
        if (c) Context.see(t, c, "hook");
        fire(t, "edit");
      }
      if (name === "Bash") {
        const cmd = Text.oneLine(Text.at(input, "command"));
        if (cmd) {
          t.ranCommands.push(cmd);
          if (t.ranCommands.length > 20) t.ranCommands.shift();
        }
      }
      // What a tool printed: local servers it started and keys it found missing.
      const printed = [];
      if (typeof response === "string") printed.push(response);
      else if (Json.isObject(response)) {
        for (const k of ["stdout", "stderr", "output", "content"]) if (typeof response[k] === "string") printed.push(response[k]);
        if (Array.isArray(response.content)) for (const b of response.content) if (b && typeof b.text === "string") printed.push(b.text);
      }
      for (const text of printed) {
        for (const line of text.split("\n").slice(-200)) take(t, Detect.outputCandidates(line), "hook", "bar");
      }
      const failed = Json.isObject(response) && response.is_error === true;
      if (failed || (typeof response === "string" && /denied/i.test(response))) {
        const d = Detect.deniedCandidate(printed.join("\n"), Text.at(input, "command"));
        if (d) offerCard(t, d, "claude", "hook");
      }
    }

    function handle(s, p) {
      const t = Sessions.ensure(s);
      const event = Text.at(p, "hook_event_name");
      if (!event || duplicate(t, p)) return;
      const sid = Text.at(p, "session_id");
      if (sid && sid !== t.claudeSessionId) {
        // A new Claude session lifts what the user turned away in the last one.
        if (t.claudeSessionId) t.suppressed.clear();
        Sessions.set(t, "claudeSessionId", sid);
      }
      if (Text.at(p, "transcript_path")) t.transcript = p.transcript_path;
      if (Text.at(p, "cwd")) t.cwd = p.cwd;
      if (event !== "SessionEnd") Sessions.set(t, "claudeActive", true);
      t.noClaudeSince = 0;

      switch (event) {
        case "SessionStart":
          if (Text.at(p, "source") === "clear") {
            for (const key of Array.from(t.items.keys())) Context.remove(t, key);
            for (const e of t.queue.slice()) Queue.remove(t, e.id, "cleared");
            t.suppressed.clear();
          }
          setWorking(t, false);
          fire(t, "start");
          break;
        case "UserPromptSubmit":
          if (isHumanPrompt(p.prompt)) newTurn(t);
          break;
        case "PostToolUse":
          toolUse(t, p);
          break;
        case "AssistantText":
          replyText(t, Text.at(p, "text"), "transcript");
          break;
        case "Stop":
          setWorking(t, false);
          fire(t, "stop");
          // Claude Code hands the turn's last reply to the Stop hook: read it like the screen's.
          if (Text.at(p, "last_assistant_message")) replyText(t, p.last_assistant_message, "hook");
          break;
        case "SessionEnd":
          Sessions.set(t, "claudeActive", false);
          setWorking(t, false);
          for (const e of t.queue.slice()) Queue.remove(t, e.id, "cleared");
          break;
        default:
          break;
      }
    }

    return { handle, replyText, take, offerCard, setWorking, fire };
  })();

  expose("hook", (s, payload) => {
    const p = Json.object(payload);
    Hooks.handle(s, p);
  });

  // Session buttons belong to one Claude session: when it ends, they go.
  expose("sessionButtonsAfterHook", (buttons, payload) => {
    const list = Json.array(buttons);
    const p = Json.object(payload);
    const sid = Text.at(p, "session_id");
    if (Text.at(p, "hook_event_name") !== "SessionEnd" || !sid) return list;
    return list.filter((b) => !(Json.isObject(b) && b.sessionId === sid));
  });

  // ================================================================== B. terminal output
  expose("output", (s, chunk) => {
    const t = Sessions.ensure(s);
    const text = Text.stripAnsi(Text.str(chunk)).replace(/\r\n/g, "\n");
    if (!text) return;
    t.outTail = (t.outTail + text).slice(-4096);
    const lines = (t.outPartial + text).split("\n");
    t.outPartial = lines.pop().slice(-2000);
    for (const raw of lines) {
      // A progress line redrawn with carriage returns: only its last state counts.
      const line = raw.slice(raw.lastIndexOf("\r") + 1);
      if (line.trim()) Hooks.take(t, Detect.outputCandidates(line), "output", "bar");
    }
  });

  // ================================================================== B. screen snapshots
  // Reads Claude Code's screen from the bottom: a permission question or a multiple-choice
  // menu, the input box and its draft, the working line, and Claude's last reply block.
  const Screen = (() => {
    const CLAUDE_GONE_MS = 8000;
    const OPTION_RE = /^(?:[❯›>]\s*)?(\d)[.)]\s+(.+?)\s*$/;
    const RULE_RE = /^[\s]*[╭╰┌└─━═]{3,}/;

    function clean(row) {
      return String(row).replace(/^\s*[│┃]\s?/, "").replace(/\s*[│┃]\s*$/, "").replace(/\s+$/, "");
    }

    function optionsFrom(rows, start) {
      const options = [];
      for (let i = start; i < rows.length; i += 1) {
        const r = rows[i].trim();
        const m = OPTION_RE.exec(r);
        if (m && Number(m[1]) === options.length + 1) {
          options.push({ digit: m[1], text: m[2] });
        } else if (!r || RULE_RE.test(rows[i])) {
          if (options.length) break;
        } else if (options.length && !/^\s{2,}/.test(rows[i])) {
          break;
        }
      }
      return options;
    }

    function permission(rows, raw) {
      for (let q = rows.length - 1; q >= 0; q -= 1) {
        const question = rows[q].trim();
        if (!/^(Do you want to|Would you like to)\b.*\?$/i.test(question)) continue;
        const options = optionsFrom(rows, q + 1);
        if (options.length < 2) continue;
        // The card's title is the first line of the box the question sits in.
        let top = -1;
        for (let i = q - 1; i >= Math.max(0, q - 20); i -= 1) {
          if (RULE_RE.test(raw[i])) {
            top = i;
            break;
          }
        }
        const body = rows.slice(top + 1, q).map((r) => r.trim()).filter((r) => r && !/^[\s─━═╌┄┈╍┅┉-]+$/.test(r));
        const title = top >= 0 && body.length ? body[0] : "Claude Code asks";
        const detail = (top >= 0 ? body.slice(1) : body.slice(-4)).join(" · ");
        return { kind: "permission", title, detail, question, options };
      }
      return null;
    }

    function menu(rows) {
      for (let i = rows.length - 1; i >= 0; i -= 1) {
        const m = OPTION_RE.exec(rows[i].trim());
        if (!m || m[1] !== "1") continue;
        const options = optionsFrom(rows, i);
        if (options.length < 2) continue;
        const hint = rows.slice(i).some((r) => /Enter to select|to navigate|Esc to cancel/i.test(r));
        let question = "";
        for (let j = i - 1; j >= Math.max(0, i - 6); j -= 1) {
          const r = rows[j].trim();
          if (r && !RULE_RE.test(r)) {
            question = r;
            break;
          }
        }
        if (!question || (!hint && !/\?$/.test(question))) continue;
        return { kind: "answer", title: "Claude asks", detail: "", question, options };
      }
      return null;
    }

    function inputBox(rows, raw) {
      for (let i = rows.length - 1; i >= Math.max(0, rows.length - 15); i -= 1) {
        const m = /^\s*[>❯](?:\s(.*))?$/.exec(rows[i]);
        if (!m || i === 0 || !RULE_RE.test(raw[i - 1])) continue;
        const lines = [m[1] || ""];
        for (let j = i + 1; j < rows.length && !RULE_RE.test(raw[j]); j += 1) lines.push(rows[j].replace(/^\s{2}/, ""));
        const draft = lines.join("\n").trim();
        return /^Try "/.test(draft) ? "" : draft;
      }
      return null;
    }

    function reply(rows) {
      for (let i = rows.length - 1; i >= 0; i -= 1) {
        const m = /^\s*[●⏺]\s+(.*)$/.exec(rows[i]);
        if (!m || /^[A-Z][A-Za-z]*\(.*\)\s*$/.test(m[1])) continue;
        const lines = [m[1]];
        for (let j = i + 1; j < rows.length; j += 1) {
          const r = rows[j];
          if (/^\s*[●⏺>❯]\s/.test(r) || RULE_RE.test(r)) break;
          lines.push(r.replace(/^\s{2}/, ""));
        }
        return lines.join("\n").trim();
      }
      return "";
    }

    function parse(rawRows) {
      const raw = rawRows.map((r) => (typeof r === "string" ? r : ""));
      const rows = raw.map(clean);
      const prompt = permission(rows, raw) || menu(rows);
      const draft = inputBox(rows, raw);
      const working = rows.some((r) => /\b(esc|ctrl\+c) to interrupt\b/i.test(r));
      const signs = !!prompt || draft !== null || working || rows.some((r) => /\? for shortcuts/.test(r));
      return { prompt, draft, working, reply: reply(rows), signs };
    }

    // Cards of on-screen prompts follow the screen: shown while on screen, gone once absent
    // from two snapshots in a row; a dismissed prompt stays hidden while it stays on screen.
    function syncPrompt(t, prompt) {
      let id = "";
      if (prompt) {
        const sig = "screen " + prompt.kind + "|" + prompt.question + "|" + prompt.detail + "|" + prompt.options.map((o) => o.text).join("|");
        id = "t:" + Sessions.short(t) + ":" + hash(sig);
        t.screenMiss.delete(id);
        if (!t.screenHidden.has(id)) {
          Queue.add(t, {
            sig,
            kind: prompt.kind,
            title: prompt.title,
            detail: prompt.detail,
            question: prompt.question,
            cta: "Answer",
            items: prompt.options.map((o) => ({
              action: Act.sendKeys(o.digit),
              label: /^no\b/i.test(o.text) && prompt.kind === "permission" ? "Deny…" : Text.oneLine(o.text, 40),
              key: "option-" + o.digit,
              icon: "keyboard",
            })),
            from: "claude",
            origin: "screen",
          });
        }
      }
      for (const e of t.queue.slice()) {
        if (e.origin !== "screen" || e.id === id) continue;
        const misses = (t.screenMiss.get(e.id) || 0) + 1;
        t.screenMiss.set(e.id, misses);
        if (misses >= 2) {
          t.screenMiss.delete(e.id);
          Queue.remove(t, e.id, "cleared");
        }
      }
      for (const hidden of Array.from(t.screenHidden)) if (hidden !== id) t.screenHidden.delete(hidden);
    }

    function apply(t, rows) {
      const sig = hash(rows.join("\n"));
      if (sig === t.screenSig) {
        // An unchanged screen still counts as a snapshot without a prompt that left it.
        if (!t.screenPrompt) syncPrompt(t, null);
        return;
      }
      t.screenSig = sig;
      const view = parse(rows);
      t.screenPrompt = !!view.prompt;
      syncPrompt(t, view.prompt);
      if (view.draft !== null) {
        const draft = view.draft;
        if (draft !== t.draft) reviewHolding([t], () => (t.draft = draft));
      }
      if (t.claudeActive) {
        if (view.signs) t.noClaudeSince = 0;
        else if (!t.noClaudeSince) t.noClaudeSince = Date.now();
        else if (Date.now() - t.noClaudeSince > CLAUDE_GONE_MS) {
          Sessions.set(t, "claudeActive", false);
          t.noClaudeSince = 0;
        }
      }
      if (view.working) Hooks.setWorking(t, true);
      else if (t.working && view.draft !== null && !view.prompt) {
        // Claude Code's own Stop notice may never come (it reaches only plugins' hooks): the
        // input box back without a working line ends the turn.
        Hooks.setWorking(t, false);
        Hooks.fire(t, "stop");
      }
      if (view.reply && t.claudeActive) Hooks.replyText(t, view.reply, "screen");
    }

    return { parse, apply };
  })();

  expose("screen", (s, rowsText) => {
    const rows = Json.array(rowsText);
    if (!rows.length) return;
    Screen.apply(Sessions.ensure(s), rows);
  });

  // ================================================================== B. transcript lines
  // Turns one line of a Claude Code transcript into hook-shaped events; they come back through
  // hook(). Converting never changes the bar (the tool calls it remembers are internal).
  const Transcript = (() => {
    const calls = new Map(); // session id → (tool_use id → {name, input}), waiting for results

    function textOf(content) {
      if (typeof content === "string") return content;
      if (!Array.isArray(content)) return "";
      return content.filter((b) => b && b.type === "text" && typeof b.text === "string").map((b) => b.text).join("\n");
    }

    function feed(s, line) {
      if (!calls.has(s)) calls.set(s, new Map());
      const pendingTools = calls.get(s);
      const rec = Json.parse(line, null);
      if (!Json.isObject(rec) || !Json.isObject(rec.message)) return [];
      const base = {};
      if (typeof rec.sessionId === "string") base.session_id = rec.sessionId;
      if (typeof rec.cwd === "string") base.cwd = rec.cwd;
      // The line's own id keeps two alike events (two turn ends) apart in the hook's de-duplication.
      if (typeof rec.uuid === "string") base.uuid = rec.uuid;
      const event = (name, extra) => Object.assign({ hook_event_name: name }, base, extra);
      const content = rec.message.content;
      const out = [];
      if (rec.type === "user") {
        const results = Array.isArray(content) ? content.filter((b) => b && b.type === "tool_result") : [];
        if (results.length) {
          for (const r of results) {
            const call = pendingTools.get(r.tool_use_id) || { name: "", input: {} };
            pendingTools.delete(r.tool_use_id);
            const response = Json.isObject(rec.toolUseResult)
              ? rec.toolUseResult
              : { content: typeof r.content === "string" ? r.content : textOf(r.content), is_error: r.is_error === true };
            if (r.is_error === true && Json.isObject(response)) response.is_error = true;
            out.push(event("PostToolUse", { tool_name: call.name, tool_input: call.input, tool_response: response, tool_use_id: r.tool_use_id }));
          }
        } else if (rec.isMeta !== true && rec.isCompactSummary !== true) {
          const prompt = textOf(content);
          if (isHumanPrompt(prompt)) out.push(event("UserPromptSubmit", { prompt }));
        }
      } else if (rec.type === "assistant") {
        const blocks = Array.isArray(content) ? content : [];
        const text = textOf(blocks);
        if (text.trim()) out.push(event("AssistantText", { text }));
        for (const b of blocks) {
          if (b && b.type === "tool_use" && typeof b.id === "string") {
            pendingTools.set(b.id, { name: typeof b.name === "string" ? b.name : "", input: Json.isObject(b.input) ? b.input : {} });
            if (pendingTools.size > 100) pendingTools.delete(pendingTools.keys().next().value);
          }
        }
        if (rec.message.stop_reason === "end_turn") out.push(event("Stop", {}));
      }
      return out;
    }

    return { feed, forget: (s) => calls.delete(s) };
  })();

  expose("transcriptFeed", (s, line) => Transcript.feed(Text.str(s), Text.str(line)), "[]");

  // ================================================================== C. items and actions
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
      page.inlineEnv = true;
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
    function quote(v) {
      if (/^[A-Za-z0-9_\-.\/:@+,%~]+$/.test(v)) return v;
      if (!v.includes("'") && !/[\r\n]/.test(v)) return "'" + v + "'";
      return '"' + v.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\r/g, "\\r").replace(/\n/g, "\\n").replace(/\$/g, "\\$") + '"';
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

  // ================================================================== C. tools and presets
  expose("tools", () => Catalog.all().map(Catalog.info), "[]");

  expose("detectTools", (clisText, filesText) => {
    const clis = new Set(Json.array(clisText).filter((c) => typeof c === "string"));
    const found = new Set();
    for (const names of Object.values(Json.object(filesText))) if (Array.isArray(names)) for (const n of names) if (typeof n === "string") found.add(n);
    const ids = [];
    for (const t of Catalog.all()) {
      const d = Json.isObject(t.detect) ? t.detect : {};
      const cli = typeof d.cli === "string" && clis.has(d.cli);
      const files = Array.isArray(d.files) && d.files.some((f) => typeof f === "string" && found.has(f));
      if (cli || files) ids.push(t.id);
    }
    return ids;
  }, "[]");

  expose("presets", (tool, overrides) => Presets.forTool(Text.str(tool), Json.parse(overrides, {})), "[]");

  expose("presetItems", (tool, overrides) =>
    Presets.forTool(Text.str(tool), Json.parse(overrides, {})).map((b) => Presets.item(b, "tool", "catalog")).filter((i) => i), "[]");

  expose("toolSecrets", (tool) => Presets.secrets(Text.str(tool)), "[]");
  expose("secretSetupItem", (tool, env) => Presets.setupItem(Text.str(tool), Text.str(env)));

  // ================================================================== C. buttons
  expose("parseButtons", (text) => Buttons.parse(Text.str(text)), "[]");
  expose("serializeButtons", (listText) => Buttons.serialize(Json.array(listText)));
  expose("mergeButtons", (p, u, s) => Buttons.merge(Json.array(p), Json.array(u), Json.array(s)), "[]");
  expose("resolveMoments", (merged, installed) => Buttons.resolveMoments(Json.array(merged), Json.array(installed)), "[]");
  expose("setButtons", (listText) => Buttons.set(Json.array(listText)));

  // ================================================================== D. Claude's requests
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

  // ================================================================== D. the context pack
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
        "You can put a button on the bar with `tarvish suggest`, propose buttons to keep with `tarvish propose`, " +
        "and ask the user a short question with `tarvish ask`."];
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

  // ================================================================== E. configuration
  // config.json is pretty-printed JSON; every key survives a load and a save.
  expose("parseConfig", (text) => Json.object(Text.str(text)), "{}");
  expose("serializeConfig", (text) => {
    const v = Json.parse(Text.str(text), undefined);
    return v === undefined ? "" : JSON.stringify(v, null, 2) + "\n";
  });

  // ================================================================== E. catalog and projects
  expose("loadCatalog", (text) => {
    const c = Json.parse(Text.str(text), null);
    return Catalog.load(Json.isObject(c) && Json.isObject(c.catalog) ? c.catalog : c);
  }, JSON.stringify({ ok: false, error: "internal error" }));
  expose("catalogVersion", () => Catalog.version());
  expose("serviceURLs", () => Catalog.services(), "[]");

  // Claude Code's prompt history (~/.claude/history.jsonl, one JSON object a line, oldest
  // first): the project folders, newest first, each once.
  const Recent = {
    projects(text, limit) {
      const out = [];
      const seen = new Set();
      const lines = text.split("\n");
      for (let i = lines.length - 1; i >= 0 && out.length < limit; i -= 1) {
        const line = lines[i].trim();
        if (!line) continue;
        const rec = Json.parse(line, null);
        const p = Json.isObject(rec) ? Text.at(rec, "project") : "";
        if (!p.startsWith("/") || seen.has(p)) continue;
        seen.add(p);
        out.push(p);
      }
      return out;
    },
  };

  expose("recentProjects", (text, limit) => {
    const n = typeof limit === "number" && Number.isFinite(limit) ? Math.max(0, Math.floor(limit)) : 50;
    return Recent.projects(Text.str(text), n);
  }, "[]");

  // A plain folder name from what the user typed: never "/" or "..", no path separators.
  expose("projectFolder", (raw) => {
    const parts = Text.str(raw).split(/[\/\\]+/).map((p) => p.trim()).filter((p) => p && p !== "." && p !== "..");
    const last = parts.length ? parts[parts.length - 1] : "";
    const name = last.replace(/[\x00-\x1f:*?"<>|]/g, "").replace(/^\.+/, "").replace(/\s+/g, "-").slice(0, 64);
    return name || "my-project";
  });

  // ================================================================== F. usage events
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

  // ================================================================== J. what may be shared
  const Secrets = (() => {
    const KINDS = [
      [/-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----/, "a private key"],
      [/\bsk-ant-[A-Za-z0-9_-]{20,}/, "an Anthropic key"],
      [/\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_-]{32,}/, "an OpenAI key"],
      [/\bxai-[A-Za-z0-9]{32,}/, "an xAI key"],
      [/\b(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,})/, "a GitHub token"],
      [/\bAKIA[0-9A-Z]{16}\b/, "an AWS key"],
      [/\b[rs]k_(?:live|test)_[A-Za-z0-9]{16,}/, "a Stripe key"],
      [/\bxox[abprs]-[A-Za-z0-9-]{10,}/, "a Slack token"],
      [/\bAIza[0-9A-Za-z_-]{35}\b/, "a Google API key"],
    ];
    // NAME = "literal" where NAME says key, secret, token or password and the literal is long,
    // mixes letters and digits, and is not a reference to somewhere else (process.env.X, ${X}).
    const ASSIGN = /\b([A-Za-z0-9_]*(?:key|secret|token|passw(?:or)?d)[A-Za-z0-9_]*)["']?\s*[:=]\s*["'`]?([A-Za-z0-9_\-\/+=.]{16,})/gi;

    function find(text) {
      for (const [re, kind] of KINDS) if (re.test(text)) return kind;
      for (const m of text.matchAll(ASSIGN)) {
        const value = m[2];
        if (/^(process|os|import|env|self|this|config|settings)\./i.test(value) || value.includes("${")) continue;
        if (!/[0-9]/.test(value) || !/[A-Za-z]/.test(value)) continue;
        const name = m[1].toLowerCase();
        if (/passw/.test(name)) return "a password";
        if (/token/.test(name)) return "a token";
        if (/secret/.test(name)) return "a secret";
        return "an API key";
      }
      return "";
    }

    return { find };
  })();

  expose("shareSecret", (text) => Secrets.find(Text.str(text)));

  // Whether a project file may be shared or copied: nothing outside the project, no
  // environment files, no key files.
  expose("sharePathCheck", (relPath) => {
    const raw = Text.str(relPath).trim();
    if (!raw) return { ok: false, reason: "No file was named." };
    if (raw.startsWith("/") || raw.startsWith("~") || Paths.normalize(raw).split("/")[0] === "..") {
      return { ok: false, reason: "Only files inside the project can be shared." };
    }
    const parts = Paths.normalize(raw).split("/");
    const name = parts[parts.length - 1];
    if (/^\.env(\..+)?$/.test(name) && !/^\.env\.(example|sample|template|dist)$/.test(name) || /\.env$/.test(name)) {
      return { ok: false, reason: "Environment files hold secrets, so they aren't shared." };
    }
    if (parts.slice(0, -1).some((d) => /^(keys|secrets|\.ssh|\.aws|\.gnupg|credentials)$/i.test(d)) ||
        /\.(pem|key|p12|pfx|keystore|jks)$/i.test(name) || /^(id_rsa|id_ed25519|id_ecdsa|id_dsa)/.test(name) ||
        /^(\.netrc|\.npmrc|\.pypirc|credentials(\.json)?)$/i.test(name)) {
      return { ok: false, reason: "Key and credential files aren't shared." };
    }
    return { ok: true, reason: "" };
  }, JSON.stringify({ ok: false, reason: "internal error" }));

  // ================================================================== N. to-dos
  // Every card waiting on a bar is a to-do (the phone lists them); its id is the card's id.
  const Todos = {
    list() {
      const waiting = [];
      for (const t of Sessions.tabs.values()) {
        const v = Queue.view(t);
        for (const e of t.queue) {
          if (t.screenHidden.has(e.id)) continue;
          const first = e.items[0];
          const ask = t.asks.get(e.id);
          const row = {
            id: e.id,
            session: t.id,
            question: e.question || e.title,
            cta: e.cta,
            detail: e.detail,
            project: Paths.base(t.project),
            path: t.project,
            action: first ? first.action : null,
            state: ask ? Queue.askState(t, ask) : "waiting",
            from: e.from === "claude" ? "claude" : "bar",
            at: e.at,
          };
          if (v.current && v.current.id === e.id) row.live = true;
          waiting.push(row);
        }
      }
      waiting.sort((a, b) => a.at - b.at);
      const history = Queue.history.slice().reverse().map((a) => ({ id: a.id, session: a.session, question: a.question, state: a.state, why: a.why, at: a.at }));
      return { waiting, history };
    },
  };

  expose("todos", () => Todos.list(), JSON.stringify({ waiting: [], history: [] }));
  expose("todoAction", (id) => {
    const found = Queue.find(Text.str(id));
    if (!found) return "";
    return { session: found.t.id, item: found.item || found.entry.items[0] };
  });
  expose("dismissTodo", (id) => dismissId(Text.str(id)));

  // ================================================================== export
  Tarvish.version = VERSION;
  globalThis.Tarvish = Tarvish;
})();
