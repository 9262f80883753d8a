// Group J: what may be shared, how a file or snippet is cut, the block that rides along with a
// guest's prompt, the chat's share lines, the approvals' questions and lists, and the diff need.
import test from "node:test";
import assert from "node:assert/strict";
import { load } from "./harness.mjs";

const core = load();

const file = Array.from({ length: 1000 }, (_, i) => "let line" + (i + 1) + " = " + (i + 1)).join("\n");
// A made-up key assembled here so that the source holds no key-shaped text.
const fakeKey = ["sk", "ant", "q7m2k9t4w1p6r3v8n5x0c2b7h4"].join("-");

test("sharePathCheck: project files pass, environment and key files do not", () => {
  const rows = [
    ["src/checkout.ts", true], ["checkout.ts", true], ["lib/checkout.ts", true], [".env.example", true],
    [".env", false], [".env.local", false], ["keys/a.txt", false], ["a/keys/b", false], ["../x", false], ["/etc/passwd", false],
  ];
  for (const [path, ok] of rows) assert.equal(core.json("sharePathCheck", path).ok, ok, path);
  assert.ok(core.json("sharePathCheck", ".env").reason.length > 0, "a refusal says why");
});

test("shareLines and shareCut: a range, a whole file cut at 400 lines, ranges that are not", () => {
  const lines = core.call("shareLines", "10-80");
  const part = core.json("shareCut", file, lines);
  assert.deepEqual([part.from, part.to, part.cut], [10, 80, undefined]);
  assert.ok(part.text.startsWith("let line10 = 10\n"));
  assert.ok(part.text.endsWith("let line80 = 80"));
  const whole = core.json("shareCut", file, "null");
  assert.deepEqual([whole.from, whole.to, whole.cut], [1, 400, 400]);
  assert.deepEqual(core.json("shareCut", "a\nb", "null"), { from: 1, to: 2, text: "a\nb" });
  assert.deepEqual(core.json("shareCut", "a\nb\n", "null"), { from: 1, to: 2, text: "a\nb" }, "a final line feed ends the last line");
  for (const bad of ["", "x", "80-10", "0-5", "10-", "-3"]) assert.equal(core.call("shareLines", bad), "null", JSON.stringify(bad));
  for (const good of ["10–80", "lines 10-80", "42"]) assert.notEqual(core.call("shareLines", good), "null", good);
});

test("shareCutText and shareSecret: snippets go back unchanged, keys are found", () => {
  for (const s of ["total - discount", "x", "again"]) assert.deepEqual(core.json("shareCutText", s), { text: s });
  const long = core.json("shareCutText", Array.from({ length: 500 }, () => "y").join("\n"));
  assert.equal(long.cut, 400);
  const assignment = ["STRIPE", "API", "KEY"].join("_") + "=" + ["kq9", "x7m2", "v8p4w1z6"].join("-") + "\n";
  assert.notEqual(core.call("shareSecret", assignment), "");
  assert.notEqual(core.call("shareSecret", fakeKey), "");
  for (const clean of ["total - discount", "let line10 = 10\nwhy", "const apiKey = process.env.API_KEY;"]) assert.equal(core.call("shareSecret", clean), "", clean);
});

const part = {
  id: "p1", by: "claude", to: "grok", path: "src/checkout.ts", from: 10, to_line: 80,
  text: "let line10 = 10\nlet line11 = 11", note: "why", at: 100, turn: 0,
};

test("sharesBlockFor: the parts for this guest, within six messages, until it leaves", () => {
  const one = JSON.stringify([part]);
  const block = core.call("sharesBlockFor", one, "grok:grok-4.7", "[]", "0");
  assert.ok(block.includes("<shared>\nShared by Claude: src/checkout.ts lines 10–80 — why\nlet line10 = 10"), block);
  assert.equal(core.call("sharesBlockFor", one, "gemini", "[]", "0"), "");
  assert.notEqual(core.call("sharesBlockFor", one, "grok", "[]", "5"), "");
  assert.equal(core.call("sharesBlockFor", one, "grok", "[]", "6"), "");
  const left = JSON.stringify([{ kind: "join", who: "grok", at: 50 }, { kind: "leave", who: "grok", at: 150 }]);
  assert.equal(core.call("sharesBlockFor", one, "grok", left, "0"), "");
  const toRoom = JSON.stringify([{ ...part, to: "room" }]);
  assert.notEqual(core.call("sharesBlockFor", toRoom, "gemini:gemini-4-carbon", "[]", "0"), "");
  const declined = JSON.stringify([{ id: "d", by: "you", to: "grok", text: "", at: 100, turn: 0, kind: "declined",
    title: "src/checkout.ts (lines 10–80), the git diff", group: "g" }]);
  const no = core.call("sharesBlockFor", declined, "grok", "[]", "0");
  assert.ok(no.includes("The user chose not to share checkout.ts (lines 10–80), the git diff with you"), no);
  assert.ok(!no.includes("<shared>"));
  assert.equal(core.call("sharesBlockFor", "garbage", "grok", "[]", "0"), "");
});

test("the chat's share line, label, title and said", () => {
  assert.equal(core.call("shareGroupLine", JSON.stringify([part])), "Claude shared checkout.ts (lines 10–80) with Grok");
  const diff = { id: "p2", by: "you", to: "grok", text: "+x", at: 1, turn: 0, kind: "diff", title: "the git diff", group: "g" };
  const mine = { ...part, by: "you", kind: "file", group: "g" };
  assert.equal(core.call("shareGroupLine", JSON.stringify([mine, diff])), "You shared checkout.ts (lines 10–80) and the git diff with Grok");
  assert.equal(core.call("shareGroupLine", JSON.stringify([{ ...diff, to: "chatgpt" }])), "You shared the git diff with ChatGPT");
  assert.equal(core.call("shareGroupLine", "[]"), "");
  assert.equal(core.call("shareTitle", JSON.stringify(part)), "src/checkout.ts (lines 10–80)");
  assert.equal(core.call("shareTitle", JSON.stringify({ text: "x" })), "a snippet");
  assert.equal(core.call("shareLabel", JSON.stringify(part)), "src/checkout.ts (lines 10–80)");
  assert.match(core.call("shareSaid", JSON.stringify(part)), /Grok/);
});

test("parseNeeds and the questions: the NEED lines leave the answer and become the question", () => {
  const r = core.json("parseNeeds", "I'm looking for where the discount is applied.\nNEED: src/checkout.ts 10-80\nNEED: git diff");
  assert.equal(r.text, "I'm looking for where the discount is applied.");
  assert.deepEqual(r.needs, [{ kind: "file", path: "src/checkout.ts", lines: [10, 80] }, { kind: "diff" }]);
  assert.deepEqual(core.json("parseNeeds", "NEED: pull request #12\nNEED: git diff HEAD~1 -- src").needs,
    [{ kind: "pr", pr: 12 }, { kind: "diff", args: ["HEAD~1", "--", "src"] }]);
  const titles = r.needs.map((n) => core.call("needTitle", JSON.stringify(n)));
  assert.deepEqual(titles, ["src/checkout.ts (lines 10–80)", "the git diff"]);
  assert.equal(core.call("needsQuestion", "grok:grok-4.7", JSON.stringify(titles)), "Grok wants to see checkout.ts (lines 10–80) and the git diff. Share?");
  assert.equal(core.call("claudeShareQuestion", "grok", JSON.stringify(["src/checkout.ts (lines 10–80)"])),
    "Claude wants to share checkout.ts (lines 10–80) with Grok. Share?");
  const list = core.call("shareListText", JSON.stringify([
    { title: "src/checkout.ts (lines 10–80)", lines: 71 },
    { title: "the git diff", lines: 48, note: "left out: .env" },
    { title: "nope.ts", note: "can't share: No file nope.ts in the project." },
    { title: "one", lines: 1 },
  ]));
  assert.equal(list, "src/checkout.ts — 71 lines\nthe git diff — 48 lines (left out: .env)\nnope.ts — can't share: No file nope.ts in the project.\none — 1 line");
});

test("diffCommand and filterDiff: an argv from the need, private files left out, long diffs cut", () => {
  assert.deepEqual(core.json("diffCommand", JSON.stringify({ kind: "diff" })), ["git", "diff"]);
  assert.deepEqual(core.json("diffCommand", JSON.stringify({ kind: "diff", args: ["$(touch x)", 3] })), ["git", "diff", "$(touch x)"]);
  const diff = "diff --git a/src/checkout.ts b/src/checkout.ts\n--- a/src/checkout.ts\n+++ b/src/checkout.ts\n@@ -1 +1,2 @@\n let a\n+let changed = true\n" +
    "diff --git a/.env b/.env\n--- a/.env\n+++ b/.env\n@@ -1 +1 @@\n-A=1\n+A=2\n";
  const r = core.json("filterDiff", diff);
  assert.ok(r.text.includes("+let changed = true"));
  assert.ok(!r.text.includes("A=2"));
  assert.deepEqual(r.left, [".env"]);
  assert.equal(r.cut, undefined);
  const long = core.json("filterDiff", "diff --git a/x b/x\n" + Array.from({ length: 3000 }, () => "+y").join("\n"));
  assert.equal(long.cut, 1000);
  assert.equal(long.text.split("\n").length, 1000);
});
