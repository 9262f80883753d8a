// Group K: the block under the pointer, the text of a picked range, cleaning a selection, the
// caption over an answer bubble; and the jobs and modes the ask panel offers.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { load, coreDir } from "./harness.mjs";

const core = load();

// A Claude Code transcript as the terminal shows it.
const pane = [
  "> Run the tests and fix anything that fails",
  "",
  "⏺ I'll run the whole suite first to see what fails.",
  "",
  "⏺ Bash(npm test)",
  "  ⎿  PASS  src/cart.test.ts",
  "     FAIL  src/checkout.test.ts",
  "       ✕ applies the discount code (12 ms)",
  "         Expected: 90.00   Received: 92.25",
  "     Tests: 1 failed, 23 passed, 24 total",
  "",
  "⏺ The discount is taken off after tax instead of before. I'll",
  "  move it so the code comes off the price first.",
  "",
  "⏺ Update(src/checkout.ts)",
  "  ⎿  Updated src/checkout.ts with 2 additions and 1 removal",
  "",
  "✻ Running the tests again…",
  "",
  "See https://example.com/docs/x. for more",
  "",
  "─".repeat(80),
  "> ",
  "─".repeat(80),
];

// The rows of a real Claude Code 2.1.348 screen kept as a fixture.
function fixtureRows(name) {
  const file = path.resolve(coreDir, "../../tests/fixtures/claude-code/screens", name);
  const screen = JSON.parse(fs.readFileSync(file, "utf8")).screen;
  return screen.map((runs) => runs.map((r) => r.text).join(""));
}

const block = (rows, row, col) => {
  const text = core.call("hoverBlock", JSON.stringify(rows), row, col);
  return text === "" ? null : JSON.parse(text);
};

test("the block under the pointer", () => {
  const rows = [
    // [name, row, col, kind, startRow, startCol, endRow, endCol, label]
    ["a one-line reply", 2, 10, "reply", 2, 2, 2, 50, "Claude's reply"],
    ["a wrapped reply, pointer on its second row", 12, 5, "reply", 11, 2, 12, 47, "Claude's reply"],
    ["a step's output", 9, 12, "output", 5, 5, 9, 40, "the output of Bash(npm test)"],
    ["a step's head takes its output", 4, 4, "step", 4, 2, 9, 40, "Claude's step Bash(npm test)"],
    ["a path inside a step", 14, 12, "path", 14, 9, 14, 23, "the path src/checkout.ts"],
    ["a link, without its closing full stop", 19, 10, "url", 19, 4, 19, 29, "a link"],
    ["the user's prompt", 0, 3, "prompt", 0, 2, 0, 42, "your message"],
    ["a blank row", 1, 3, null],
    ["a rule", 21, 3, null],
    ["the prompt box", 22, 0, null],
    ["a row past the screen", 40, 0, null],
  ];
  for (const [name, row, col, kind, sr, sc, er, ec, label] of rows) {
    const b = block(pane, row, col);
    if (kind === null) {
      assert.equal(b, null, name);
      continue;
    }
    assert.deepEqual([b.kind, b.startRow, b.startCol, b.endRow, b.endCol, b.label], [kind, sr, sc, er, ec, label], name);
    assert.deepEqual(Object.keys(b).sort(), ["endCol", "endRow", "kind", "label", "startCol", "startRow", "text"], name);
  }
  assert.equal(block(pane, 11, 3).text, "The discount is taken off after tax instead of before. I'll\nmove it so the code comes off the price first.");
  assert.equal(block(pane, 6, 7).text, "PASS  src/cart.test.ts\nFAIL  src/checkout.test.ts\n  ✕ applies the discount code (12 ms)\n    Expected: 90.00   Received: 92.25\nTests: 1 failed, 23 passed, 24 total");
});

test("blocks on a real Claude Code screen", () => {
  const rows = fixtureRows("queued.json");
  const reply = block(rows, 13, 4);
  assert.deepEqual([reply.kind, reply.startRow, reply.endRow, reply.text], ["reply", 13, 13, "Running the command"]);
  const out = block(rows, 14, 8);
  assert.deepEqual([out.kind, out.text], ["output", "$ sleep 8"]);
  const prompt = block(rows, 11, 6);
  assert.deepEqual([prompt.kind, prompt.text], ["prompt", "Wait for it [[bash sleep 8]]"]);
  assert.equal(block(rows, 27, 4), null, "the input box");
  const link = block(rows, 9, 10);
  assert.equal(link.kind, "url");
  assert.equal(link.text, "https://code.claude.com/docs/en/permission-modes");
});

test("the text of a picked range", () => {
  const rows = ["abcdef", "  ghij  ", "klmnop"];
  const cases = [
    [0, 2, 0, 4, "cde"],
    [0, 4, 2, 1, "ef\n  ghij\nkl"],
    [1, 0, 1, 3, "  gh"],
    [2, 0, 1, 3, ""],
    [-3, 0, 0, 1, "ab"],
  ];
  for (const [first, sc, last, ec, want] of cases)
    assert.equal(core.call("hoverRangeText", JSON.stringify(rows), first, sc, last, ec), want, JSON.stringify([first, sc, last, ec]));
  assert.equal(core.call("hoverRangeText", "garbage", 0, 0, 0, 0), "");
});

test("cleaning a selection", () => {
  const clean = (lines, width, kind) => core.call("hoverClean", JSON.stringify(lines), JSON.stringify({ width, kind }));
  const cases = [
    ["wrapped reply joined", ["The discount is taken off after tax instead of before. I'll", "move it first."], 62, "",
      "The discount is taken off after tax instead of before. I'll move it first."],
    ["short lines kept", ["one", "two"], 62, "", "one\ntwo"],
    ["list items never joined", ["- a fairly long first item that reaches the end of the", "- next"], 56, "",
      "- a fairly long first item that reaches the end of the\n- next"],
    ["not wrapped: margins and trailing blanks go", ["    a  ", "      b"], 0, "", "a\n  b"],
    ["code keeps lines and inner indentation", ["  if (x) {", "    y();", "  }"], 10, "code", "if (x) {\n  y();\n}"],
    ["an empty middle line stays", ["a", "", "b"], 0, "", "a\n\nb"],
    ["a marker at the start goes", ["⏺ Hello"], 0, "", "Hello"],
  ];
  for (const [name, lines, width, kind, want] of cases) assert.equal(clean(lines, width, kind), want, name);
});

test("the ask panel's jobs and modes, and the names used to mention guests", () => {
  const table = core.json("hoverJobs");
  assert.ok(table.jobs.length >= 4, "enough jobs for two chip rows");
  for (const j of table.jobs) assert.deepEqual(Object.keys(j).sort(), ["id", "label"]);
  assert.ok(!table.jobs.some((j) => j.id === "ask"), "asking with a question is the Send button");
  assert.deepEqual(table.modes.map((m) => m.id), ["context", "fresh"]);
  for (const m of table.modes) assert.ok(m.label && m.short);
  const mentioned = (who) => core.json("guestMentions", "@" + core.call("guestMentionName", who) + " hi").guests;
  for (const who of ["chatgpt:gpt-6.2-astra", "grok", "gemini:gemini-4-carbon"])
    assert.deepEqual(mentioned(who), [who.split(":")[0]], who);
  assert.equal(core.json("guestMentions", "@" + core.call("guestMentionName", "claude-haiku-5-5") + " hi").guests.length, 1);
});

test("the caption over an answer bubble", () => {
  assert.equal(core.call("bubbleCaption", "Grok", "fresh", "check", "Claude's reply"), "Grok · check it · just this · about Claude's reply");
  assert.equal(core.call("bubbleCaption", "ChatGPT", "context", "ask", ""), "ChatGPT · with the chat");
});

test("what a guest is asked about a selection, and what Claude hears of the answer", () => {
  const fresh = core.call("hoverPrompt", "check", "x = 1 + 1", "shop-api", "fresh", "", "");
  assert.match(fresh, /x = 1 \+ 1/);
  assert.match(fresh, /shop-api/);
  assert.match(fresh, /Check it/);
  const asked = core.call("hoverPrompt", "ask", "x", "", "fresh", "", "  why two?  ");
  assert.match(asked, /Their question: why two\?/);
  assert.match(core.call("hoverInstruction", "explain", "", "context", ""), /Explain/);
  assert.equal(core.call("hoverForClaude", "check", "Grok", "your selection", "Fine.", ""), "Grok was asked about your selection and said:\nFine.");
  assert.equal(core.call("hoverLabel", "Grok", "fresh", "check", ""), "Grok \u00b7 check it");
  assert.equal(core.call("hoverLabel", "ChatGPT", "context", "ask", "why?"), "ChatGPT \u00b7 \u201cwhy?\u201d");
});
