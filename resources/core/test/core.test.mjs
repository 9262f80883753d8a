// The script's behaviour through its exports, over the shared samples in tests/fixtures/core:
// what reaches the bar, when the host hears of a change, and the round trips.
import test from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { fixture, load } from "./harness.mjs";

const TAB = "tab-1";
const hookSample = (name) => fixture("hooks/" + name).trim();
const rows = (name) => JSON.stringify(fixture("screens/" + name).replace(/\n$/, "").split("\n"));
const checkout = { "/home/dev/shop/src/checkout.ts": { abs: "/home/dev/shop/src/checkout.ts", exists: true, isDir: false } };

function started(options) {
  const core = load(options);
  core.call("openSession", TAB, "/home/dev/shop");
  core.call("hook", TAB, hookSample("session-start.json"));
  core.call("hook", TAB, hookSample("user-prompt-submit.json"));
  return core;
}

test("what each kind of event puts on the bar", async (t) => {
  const cases = [
    {
      name: "a dev server in shell output",
      feed: (core) => core.call("output", TAB, fixture("outputs/vite.txt")),
      expect: (bar) => assert.deepEqual(bar.contextual.map((i) => i.action), [{ type: "openUrl", url: "http://localhost:5173" }]),
    },
    {
      name: "a file Claude wrote",
      feed: (core) => core.call("hook", TAB, hookSample("post-tool-use-write.json")),
      expect: (bar) => assert.deepEqual(bar.contextual.map((i) => i.action), [{ type: "openFile", path: "/home/dev/shop/src/checkout.ts" }]),
    },
    {
      name: "a missing key in shell output",
      feed: (core) => core.call("output", TAB, fixture("outputs/missing-key.txt")),
      expect: (bar) => {
        assert.equal(bar.takeover.kind, "env");
        assert.equal(bar.takeover.items[0].action.name, "DATABASE_URL");
      },
    },
    {
      name: "a permission prompt on screen",
      feed: (core) => core.call("screen", TAB, rows("permission.txt")),
      expect: (bar) => {
        assert.equal(bar.takeover.kind, "permission");
        assert.deepEqual(bar.takeover.items.map((i) => i.action.keys), ["1", "2", "3"]);
        assert.equal(bar.takeover.items[2].label, "Deny…");
      },
    },
    {
      name: "a multiple-choice menu on screen",
      feed: (core) => core.call("screen", TAB, rows("menu.txt")),
      expect: (bar) => {
        assert.equal(bar.takeover.kind, "answer");
        assert.equal(bar.takeover.question, "Which database should I use?");
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const core = started({ paths: checkout });
      const notices = core.changes(() => c.feed(core));
      assert.equal(notices, 1, "one change notice per call that changed the bar");
      const bar = core.json("bar", TAB);
      assert.equal(bar.sessionId, TAB);
      assert.equal(bar.claudeActive, true);
      c.expect(bar);
      assert.deepEqual(core.errors(), []);
    });
  }
});

// Real screens of Claude Code just started in a tab: drawn inline under the shell's line, so on
// a tall terminal its input box sits near the top with blank rows below it; and the same box
// full-height at the bottom. The box is read wherever it sits: the user's draft is taken, and
// a later snapshot finds Claude still there.
test("Claude Code's input box is read on a fresh screen of any height", async (t) => {
  const screen = (name) => fixture("screens/" + name).replace(/\n$/, "").split("\n");
  // The user types into the empty box: Claude Code writes the text after its glyph.
  const typed = (rows, text) => rows.map((r) => (/^❯\s*$/.test(r) ? "❯ " + text : r));
  const cases = [
    { name: "accept edits, 80x24", screen: "claude-code-fresh-edits-80x24.txt", type: "fix the tests" },
    { name: "accept edits, 80x40", screen: "claude-code-fresh-edits-80x40.txt", type: "fix the tests" },
    { name: "accept edits, 120x60", screen: "claude-code-fresh-edits-120x60.txt", type: "fix the tests" },
    { name: "auto, 120x40", screen: "claude-code-fresh-auto-120x40.txt", type: "fix the tests" },
    { name: "plan, 80x60", screen: "claude-code-fresh-plan-80x60.txt", type: "fix the tests" },
    { name: "manual, 120x60", screen: "claude-code-fresh-manual-120x60.txt", type: "fix the tests" },
    { name: "full height, box at the bottom", screen: "claude-code-idle.txt", type: "fix the tests" },
    { name: "a draft typed, 80x60", screen: "claude-code-draft-edits-80x60.txt", draft: "deploy it to staging" },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const core = load();
      const at = (ms) => vm.runInContext("Date.now = () => " + ms, core.context);
      at(0);
      core.call("openSession", TAB, "/home/user/code/demo");
      core.call("claudeRunning", TAB);
      at(1000);
      core.call("screen", TAB, JSON.stringify(screen(c.screen)));
      if (c.type) {
        at(12000);
        core.call("screen", TAB, JSON.stringify(typed(screen(c.screen), c.type)));
      }
      assert.equal(core.json("bar", TAB).claudeActive, true, "Claude Code is still seen in the tab");
      assert.equal(core.json("debug", TAB).session.draft, (c.type || c.draft).length, "the draft's length");
      assert.deepEqual(core.errors(), []);
    });
  }
});

test("the host hears of a change once per call that changed something, never otherwise", () => {
  const core = started({ paths: checkout });
  const write = hookSample("post-tool-use-write.json");
  assert.equal(core.changes(() => core.call("hook", TAB, write)), 1);
  assert.equal(core.changes(() => core.call("hook", TAB, write)), 0, "the same notice twice within 2 s");
  assert.equal(core.changes(() => core.call("screen", TAB, rows("permission.txt"))), 1);
  assert.equal(core.changes(() => core.call("screen", TAB, rows("permission.txt"))), 0, "the same snapshot again");
  const readers = () => {
    for (const name of ["bar", "lastAsk", "debug"]) core.call(name, TAB);
    core.call("todos");
    core.call("tools");
  };
  const before = core.call("bar", TAB);
  assert.equal(core.changes(readers), 0, "readers are pure");
  assert.equal(core.call("bar", TAB), before);
});

test("the change report names the one tab whose bar changed, else none", () => {
  const core = started({ paths: checkout });
  core.call("openSession", "tab-2", "/home/dev/other");
  const heard = (fn) => {
    const from = core.host.tabs.length;
    fn();
    return core.host.tabs.slice(from);
  };
  assert.deepEqual(heard(() => core.call("hook", TAB, hookSample("post-tool-use-write.json"))), [TAB]);
  assert.deepEqual(heard(() => core.call("setButtons", JSON.stringify([{ id: "b1", label: "Deploy", action: { type: "runCommand", command: "make" } }]))), [""],
    "buttons are on every tab's bar");
  assert.deepEqual(heard(() => core.call("closeSession", "tab-2")), [""]);
});

test("round trips keep what they were given", () => {
  const core = load();
  const config = { theme: "dark", tools: ["git", "npm"], nested: { a: 1, b: [true, null] }, unknownKey: "kept" };
  assert.deepEqual(core.json("parseConfig", core.call("serializeConfig", JSON.stringify(config))), config);
  const buttons = [
    { id: "b1", label: "Deploy", action: { type: "runCommand", command: "make deploy", destination: "background" }, scope: "project" },
    { id: "b2", label: "Docs", action: { type: "openUrl", url: "https://example.com/docs" }, scope: "user", pinned: true },
  ];
  assert.deepEqual(core.json("parseButtons", core.call("serializeButtons", JSON.stringify(buttons))), buttons);
});

test("upsertDotenv sets one name and keeps every other line", () => {
  const core = load();
  const cases = [
    [null, "TX_TEST_KEY", "kx7pv2", "TX_TEST_KEY=kx7pv2\n"],
    ["A=1\nB=2\n", "B", "3", "A=1\nB=3\n"],
    ["# note\nexport B=2\nB=old\n", "B", "x y", "# note\nexport B='x y'\n"],
    ["A=1", "C", "it's", "A=1\nC=\"it's\"\n"],
    ["A=1\n", "not a name", "v", "A=1\n"],
  ];
  for (const [existing, name, value, expected] of cases) {
    assert.equal(core.call("upsertDotenv", existing, name, value), expected, JSON.stringify([existing, name, value]));
  }
});

test("an environment value is asked for in the bar itself only when nothing but the value is open", () => {
  const core = load();
  const keyring = { kind: "keychain" };
  const nameInput = [{ name: "name", label: "Name" }];
  const cases = [
    ["a tool's key to the keyring", { name: "OPENAI_API_KEY", destination: keyring }, {}, true],
    ["a named key to .env.local", { name: "API_TOKEN" }, {}, false],
    ["a named key to another file", { name: "API_TOKEN", destination: { kind: "dotenv", file: ".env" } }, {}, false],
    ["a key handed to a command", { name: "API_TOKEN", destination: { kind: "command", command: "vercel env add" } }, {}, false],
    ["a name left open", { name: "${name}" }, {}, false],
    ["a name left open, typed on the card", { name: "${name}" }, { envName: "API_TOKEN" }, false],
    ["a keyring key whose name is open", { name: "${name}", destination: keyring }, {}, false],
    ["a keyring key with inputs of its own", { name: "K", destination: keyring, inputs: nameInput }, {}, false],
  ];
  for (const [name, action, opts, inline] of cases) {
    const item = { id: "e", label: "Key", action: Object.assign({ type: "envValue" }, action) };
    const page = core.json("actionPage", JSON.stringify(item), JSON.stringify(opts));
    assert.equal(page.inlineEnv, inline, name);
    assert.equal(page.needsPage, true, name);
    assert.equal(page.cta, "Save", name);
  }
});

test("plain text answers", () => {
  const core = load();
  const cases = [
    ["projectFolder", ["../../etc"], "etc"],
    ["projectFolder", ["/"], ""],
    ["projectFolder", ["..."], ""],
    ["projectFolder", [" a/b/Café Sole "], "Café-Sole"],
    ["projectFolder", ["My App"], "My-App"],
    ["projectFolder", ["a".repeat(63) + "\u{1F600}"], "a".repeat(63)],
    ["projectFolder", ["a".repeat(62) + "\u{1F600}x"], "a".repeat(62) + "\u{1F600}"],
    ["transcriptFolderName", ["/home/dev/my_shop.v2"], "-home-dev-my-shop-v2"],
    ["moveCommand", ["5d7c2f1e-4b1a-4c3e-9a53-7f0e2b9c1d44"], "claude --resume 5d7c2f1e-4b1a-4c3e-9a53-7f0e2b9c1d44 --fork-session"],
    ["moveCommand", ["x; rm -rf ~"], ""],
    ["firstSessionCommand", [], "claude"],
    ["isHumanPrompt", ["<command-name>/clear</command-name>"], ""],
    ["isHumanPrompt", ["fix the login page"], "1"],
    ["escapeTerminalPaths", [JSON.stringify(["/tmp/a b.png", "/tmp/c'd"])], "/tmp/a\\ b.png /tmp/c\\'d"],
  ];
  for (const [name, args, expected] of cases) assert.equal(core.call(name, ...args), expected, name + JSON.stringify(args));
});

test("sharePathCheck lets project files through and stops secrets", () => {
  const core = load();
  const cases = [
    ["src/checkout.ts", true],
    ["checkout.ts", true],
    ["notes.md", true],
    [".env.example", true],
    [".env", false],
    [".env.local", false],
    ["keys/deploy.txt", false],
    ["config/server.pem", false],
    ["../outside.ts", false],
    ["/etc/passwd", false],
    ["", false],
  ];
  for (const [p, ok] of cases) assert.equal(core.json("sharePathCheck", p).ok, ok, p);
});

test("template cards: every field kind, conditions, one extra each; min_app and a catalog's cards", () => {
  const core = load();
  const cards = core.json("templateCards", "0.1.0");
  assert.deepEqual(cards.map((c) => c.id), ["website", "shop", "app"]);
  for (const card of cards) {
    const kinds = new Set(card.fields.map((f) => f.type || "text"));
    assert.deepEqual([...kinds].sort(), ["text", "textarea", "url-list", "yes-no-help"], card.id);
    assert.ok(card.fields.some((f) => f.only_when), card.id + " has a condition");
    assert.equal(card.optional.length, 1, card.id);
    const offered = new Set(card.optional.map((o) => o.id));
    for (const f of card.fields) if (typeof f.extra === "string") assert.ok(offered.has(f.extra), card.id + " offers " + f.extra);
  }
  const tools = core.json("tools").map((t) => ({ id: t.id, name: t.name, color: t.color, pill: t.pill }));
  const catalog = (templates) => JSON.stringify({ version: "2", tools, templates });
  core.call("loadCatalog", catalog([{ id: "old", fields: [] }, { id: "next", min_app: "0.2.0", fields: [] }]));
  const rows = [
    ["0.1.0", ["old"]],
    ["0.2.0", ["old", "next"]],
    ["999999999999", ["old", "next"]],
  ];
  for (const [version, ids] of rows) assert.deepEqual(core.json("templateCards", version).map((c) => c.id), ids, version);
});

test("startProject: blank is a name and two files; a template writes its answers; unknown ids fail", () => {
  const core = load();
  const gitignore = ".env\n.env.local\n.env*.local\nnode_modules/\n.vercel\n.DS_Store\n";
  const blank = core.json("startProject", "blank", JSON.stringify({ project_name: "My Shop" }));
  assert.deepEqual(blank, { ok: true, folder: "My-Shop", files: { "CLAUDE.md": "# My Shop\n", ".gitignore": gitignore }, prompt: "" });
  assert.equal(core.json("startProject", "blank", "{}").folder, "new-project");
  const answers = { project_name: "Cafe", about: "Coffee and cake.", has_logo: "Yes", logo_note: "logo.png",
    form_email: "me@example.com", style_links: ["https://a.example", ""], extras: ["contact"] };
  const site = core.json("startProject", "website", JSON.stringify(answers));
  assert.equal(site.ok, true);
  assert.equal(site.folder, "Cafe");
  assert.equal(site.files[".gitignore"], gitignore);
  for (const part of ["# Cafe", "Coffee and cake.", "logo.png", "me@example.com", "https://a.example", "Contact form"]) {
    assert.ok(site.files["CLAUDE.md"].includes(part), part);
  }
  assert.ok(site.prompt.length > 0);
  const without = core.json("startProject", "website", JSON.stringify({ ...answers, extras: [] }));
  assert.ok(!without.files["CLAUDE.md"].includes("me@example.com"), "an unticked extra's answer stays out");
  assert.deepEqual(core.json("startProject", "nope", "{}"), { ok: false, error: "That template isn't available." });
});

// A long stretch of plain output (a build log) is passed over quickly; what follows it still
// offers what it offers whole, wherever the reads cut it, also inside the address or the word.
test("shell output after a plain stretch offers the same, however the reads cut it", () => {
  const stretch = "compiling module 42 of 900 [ok]\r\n".repeat(3000);
  const cases = [
    { file: "outputs/vite.txt", cuts: ["ht", "http:/", "http://local", "5173"] },
    { file: "outputs/missing-key.txt", cuts: ["Miss", "Missing DATA", "variable"] },
  ];
  for (const c of cases) {
    const text = fixture(c.file);
    const offer = (pieces) => {
      const core = started({ paths: checkout });
      for (const piece of pieces) core.call("output", TAB, piece);
      const bar = core.json("bar", TAB);
      return JSON.stringify({ contextual: bar.contextual.map((i) => i.action), takeover: bar.takeover });
    };
    const whole = offer([text]);
    assert.notEqual(whole, offer([]), c.file + " offers something");
    for (const cut of c.cuts) {
      const at = text.indexOf(cut) + cut.length;
      assert.equal(offer([stretch, text.slice(0, at), text.slice(at)]), whole, c.file + " cut after " + JSON.stringify(cut));
    }
  }
});

// The native side leaves out of long output the lines that its pattern finds nothing in: every
// line that offers something on its own must match it, and a plain line must not.
test("the output pattern finds every line that offers something", () => {
  const pattern = new RegExp(started({ paths: checkout }).call("outputPattern"), "i");
  const offersAlone = (line) => {
    const core = started({ paths: checkout });
    core.call("output", TAB, line + "\n");
    const bar = core.json("bar", TAB);
    return bar.contextual.length > 0 || !!bar.takeover;
  };
  let offering = 0;
  for (const file of ["outputs/vite.txt", "outputs/missing-key.txt"]) {
    for (const line of fixture(file).split("\n")) {
      if (!offersAlone(line)) continue;
      offering += 1;
      assert.ok(pattern.test(line), JSON.stringify(line));
    }
  }
  assert.ok(offering > 0);
  for (const line of ["compiling module 42 of 900 [ok]", "  VITE v5.0.0  ready in 312 ms", "http:/ half an address"])
    assert.ok(!pattern.test(line), JSON.stringify(line));
});

test("a to-do names its first item's action type as text, and the card on the bar is live", () => {
  const core = started({ paths: checkout });
  core.call("screen", TAB, rows("permission.txt"));
  const { waiting, history } = core.json("todos");
  assert.equal(waiting.length, 1);
  const todo = waiting[0];
  assert.equal(typeof todo.action, "string");
  assert.equal(todo.action, core.json("bar", TAB).takeover.items[0].action.type);
  assert.equal(todo.from, "claude");
  assert.equal(todo.live, true);
  assert.equal(todo.state, "waiting");
  assert.equal(todo.session, TAB);
  assert.ok(Array.isArray(history));
  const target = core.json("todoAction", todo.id);
  assert.equal(target.session, TAB);
  assert.deepEqual(target.item, core.json("bar", TAB).takeover.items[0]);
  assert.deepEqual(core.errors(), []);
});

test("the last ask is the card added last, whatever the clock read", async (t) => {
  const offer = (core, name) => core.json("suggest", TAB, JSON.stringify({ type: "openUrl", url: "https://example.org/" + name, label: name })).id;
  const cases = [
    { name: "both waiting", clock: [1000, 1000], end: () => {}, question: "second?", state: "waiting" },
    {
      name: "the first turned away, the second viewed",
      clock: [1000, 1000],
      end: (core, [first, second]) => {
        core.call("dismiss", first);
        core.call("markAsk", second + ":0", "done", "viewed on your phone");
        core.call("completed", second + ":0");
      },
      question: "second?",
      state: "done",
      why: "viewed on your phone",
    },
    {
      name: "the second finished, the first still waiting",
      clock: [1000, 1000],
      end: (core, [, second]) => core.call("dismiss", second),
      question: "second?",
      state: "cancelled",
    },
    { name: "the clock stepped back", clock: [2000, 1000], end: () => {}, question: "second?", state: "waiting" },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const core = started({ paths: checkout });
      const ids = ["first", "second"].map((name, n) => {
        vm.runInContext("Date.now = () => " + c.clock[n], core.context);
        return offer(core, name);
      });
      c.end(core, ids);
      const ask = core.json("lastAsk", TAB);
      assert.equal(ask.question, c.question);
      assert.equal(ask.state, c.state);
      assert.equal(ask.why, c.why || "");
      assert.deepEqual(core.errors(), []);
    });
  }
});
