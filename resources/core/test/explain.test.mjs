// Group L, the "What's this?" cards: the prompt carries what the native side knows of a helper or
// a process, and only an answer that says stopping is harmless counts as safe.
import test from "node:test";
import assert from "node:assert/strict";
import { load } from "./harness.mjs";

const core = load();

test("the prompt carries the facts of a process and of a helper", () => {
  const proc = core.call("explainPrompt", JSON.stringify({
    kind: "proc", command: "npx vitest --watch", cpu: 187.4, memMB: 512, ageSec: 260, status: "working hard",
    project: "tarvish-site", stepCommand: "npx vitest --watch", stepDescription: "Run the tests in watch mode",
  }));
  for (const part of ["process", "npx vitest --watch", "working hard", "187% CPU", "512 MB", "4 minutes",
    "tarvish-site", "Run the tests in watch mode", "It's safe to stop"])
    assert.ok(proc.includes(part), part);
  const helper = core.call("explainPrompt", JSON.stringify({
    kind: "helper", description: "Fix the flaky test", perMin: 46000, project: "site",
    latestStep: "Bash(npx vitest run)", looping: "it did the same step 6 times in a row",
  }));
  for (const part of ["helper agent", "Fix the flaky test", "46000 tokens", "Bash(npx vitest run)", "6 times in a row"])
    assert.ok(helper.includes(part), part);
  assert.ok(!helper.includes("Command line"));
});

test("a record of the wrong shape still gives a prompt", () => {
  for (const info of ["garbage", "[]", "null", JSON.stringify({ kind: "proc", cpu: "lots", command: 5 })]) {
    const p = core.call("explainPrompt", info);
    assert.equal(typeof p, "string");
    assert.ok(p.length > 0, info);
  }
});

test("only an answer that says stopping is harmless is safe", () => {
  const rows = [
    ["Vitest in watch mode. It's safe to stop; tests just won't re-run on their own.", "1"],
    ["A dev server. It is fine to stop it, nothing is lost.", "1"],
    ["A dev server. Fine to stop.", "1"],
    ["A database migration. It's not safe to stop: the schema would be half changed.", ""],
    ["It's safe to stop the watcher, but do not stop the migration.", ""],
    ["A build.", ""],
    ["", ""],
  ];
  for (const [answer, want] of rows) assert.equal(core.call("explainSafe", answer), want, answer);
});
