// Group L: which processes belong to which Claude and how they are grouped and judged, tokens
// and steps from the fed logs, what a stop picks and still finds, the notes for Claude, the
// speak-up questions, the gate's answer and the deny-rule edit.
import test from "node:test";
import assert from "node:assert/strict";
import { load } from "./harness.mjs";

const NOW = Date.parse("2026-12-16T20:00:00Z");

// Rows in the process table's form: pid ppid pgid pcpu rss etime tty tab command.
function table(rows) {
  return rows.map((r) => [r.pid, r.ppid, r.pgid ?? r.pid, (r.cpu ?? 0).toFixed(1), r.rss ?? 1024, r.etime ?? "01:00", r.tty ?? "?", r.tab ?? "-", r.command].join(" ")).join("\n") + "\n";
}

const SHELL = { pid: 100, ppid: 1, tty: "pts/3", tab: "tab-1", command: "-bash" };
const CLAUDE = { pid: 110, ppid: 100, tty: "pts/3", tab: "tab-1", command: "claude" };
const WRAPPER = { pid: 120, ppid: 110, pgid: 120, tab: "tab-1", command: "/bin/bash -c -l source /root/.claude/shell-snapshots/s.sh && eval 'npx vitest --watch' \\< /dev/null" };
const VITEST = { pid: 121, ppid: 120, pgid: 120, tab: "tab-1", cpu: 60, rss: 204800, command: "node /p/node_modules/.bin/vitest --watch" };
const WORKER = { pid: 122, ppid: 121, pgid: 120, tab: "tab-1", cpu: 40, command: "node /p/node_modules/vitest/worker.js" };
const ORPHAN = { pid: 300, ppid: 1, tab: "tab-1", etime: "1-02:03:04", command: "sleep 600" };
const STRANGER = { pid: 400, ppid: 1, command: "sleep 600" };
const DAEMON = { pid: 130, ppid: 110, tab: "tab-1", command: "/usr/bin/node /opt/claude-code/cli.js daemon" };
const YOUNG = { pid: 140, ppid: 110, tab: "tab-1", etime: "00:01", command: "rg foo" };
const ROWS = [SHELL, CLAUDE, WRAPPER, VITEST, WORKER, ORPHAN, STRANGER, DAEMON, YOUNG];

function session(extra) {
  return { id: "tab-1", name: "shop", active: true, shellPid: 100, helpers: [], deny: [], ...extra };
}

function update(core, sessions, rows = ROWS, now = NOW) {
  return core.json("activityUpdate", JSON.stringify(sessions), table(rows), now);
}

test("activityUpdate: a tab's processes, one entry per process group, Claude's own left out", () => {
  const core = load();
  const snap = update(core, [session({ deny: ["Bash(sleep:*)"] })]);
  const procs = snap.claudes[0].procs;
  assert.deepEqual(procs.map((p) => p.command).sort(), ["npx vitest --watch", "sleep 600"]);
  const vitest = procs.find((p) => p.command === "npx vitest --watch");
  assert.equal(vitest.alive, 3);
  assert.equal(vitest.cpu, 100);
  assert.equal(vitest.status, "hard");
  assert.equal(vitest.rule, "Bash(npx vitest:*)");
  assert.equal(vitest.memMB, 202);
  const orphan = procs.find((p) => p.command === "sleep 600");
  assert.equal(orphan.rule, "Bash(sleep:*)");
  assert.equal(orphan.blocked, true);
  assert.equal(orphan.ageSec, 93784);
  assert.deepEqual(snap.counts, { claudes: 1, helpers: 0, left: 0, hard: 1, looping: 0 });
});

test("activityUpdate: the application's own hook runs are never listed, a shell running something else is", () => {
  const core = load();
  const rows = [
    ["/bin/sh -c '/home/ann/.local/bin/tarvish' hook-context", false],
    ["/bin/sh -c '/home/ann b/.local/bin/tarvish' hook-gate", false],
    ["sh -c /home/ann/.local/bin/tarvish hook-start", false],
    ["/bin/bash -c tarvish hook-notice", false],
    ["/home/ann/.local/bin/tarvish hook-context", false],
    ["/bin/sh -c '/home/ann/bin/not-tarvish' hook-context", true],
    ["/bin/sh -c '/home/ann/.local/bin/tarvish' hook-context && sleep 600", true],
    ["/bin/sh -c sleep 600", true],
  ];
  for (const [command, listed] of rows) {
    const snap = update(core, [session({ shellPid: 0 })], [{ pid: 700, ppid: 1, pgid: 700, tab: "tab-1", command }]);
    assert.equal(snap.claudes[0].procs.length, listed ? 1 : 0, command);
  }
});

test("activityUpdate: processes outlive their Claude as left running; an outside terminal's tty ties them", () => {
  const core = load();
  const left = update(core, [session({ active: false })]);
  assert.deepEqual(left.claudes[0].procs.map((p) => p.status), ["left", "left"]);
  assert.equal(left.counts.left, 2);
  assert.equal(left.counts.claudes, 0);
  // Another tab with the same processes on its outside terminal's tty: the first tab keeps them.
  const rows = ROWS.map((r) => ({ ...r, tab: "-" }));
  const outside = update(core, [{ id: "tab-2", name: "api", active: true, tty: "/dev/pts/3", helpers: [], deny: [] }], rows);
  assert.deepEqual(outside.claudes[0].procs.map((p) => p.command), ["npx vitest --watch"]);
});

test("rules: the program, and its second word for launchers", () => {
  const core = load();
  const rows = [
    ["next dev", "Bash(next dev:*)"], ["node server.js", "Bash(node server.js:*)"], ["tsc --watch", "Bash(tsc:*)"],
    ["/usr/bin/sleep 600", "Bash(sleep:*)"], ["npm run dev", "Bash(npm run:*)"], ["python3 -m http.server", "Bash(python3:*)"],
  ];
  rows.forEach(([command, rule], i) => {
    const snap = update(core, [session({ shellPid: 0 })], [{ pid: 500 + i, ppid: 1, tab: "tab-1", command }]);
    assert.equal(snap.claudes[0].procs[0].rule, rule, command);
  });
});

function assistant(id, tokens, tool, input, at = NOW - 10000) {
  const content = tool ? [{ type: "tool_use", id: "tu-" + id, name: tool, input }] : [{ type: "text", text: "ok" }];
  return JSON.stringify({ type: "assistant", timestamp: new Date(at).toISOString(), message: { id, usage: { input_tokens: tokens, output_tokens: 0 }, content } });
}

test("fed logs: tokens once per message, the rate of the last minute, the latest step and repeats", () => {
  const core = load();
  const log = "/u/.claude/projects/p/abc.jsonl";
  const step = { command: "npx vitest run" };
  const lines = [assistant("m1", 1000, null, null, NOW - 5 * 60000), assistant("m2", 500, "Bash", step), assistant("m2", 500, "Bash", step)];
  core.call("activityFeed", log, lines.join("\n") + "\n");
  const helperLines = Array.from({ length: 6 }, (_, i) => assistant("h" + i, 10, "Bash", step));
  core.call("activityFeed", log + "#x1", helperLines.join("\n") + "\n");
  const snap = update(core, [session({ log, helpers: [{ id: "x1", description: "Fix tests", mtime: NOW }], stoppedHelpers: [] })], []);
  const claude = snap.claudes[0];
  assert.equal(claude.total, 1500);
  assert.equal(claude.perMin, 500);
  assert.equal(claude.spark.length, 10);
  assert.equal(claude.spark[4], 1000);
  assert.equal(claude.spark[9], 500);
  assert.deepEqual(claude.step, { tool: "Bash", input: step });
  const helper = claude.helpers[0];
  assert.equal(helper.repeats, 6);
  assert.equal(helper.looping, true);
  assert.equal(snap.counts.looping, 1);
  // Forgotten: the log starts afresh.
  core.call("activityForget", log);
  assert.equal(update(core, [session({ log })], []).claudes[0].total, 0);
});

test("stop: targets name the group's processes; verify keeps only what is still the same process", () => {
  const core = load();
  const snap = update(core, [session()]);
  const vitest = snap.claudes[0].procs.find((p) => p.command === "npx vitest --watch");
  const targets = core.call("activityTargets", vitest.key);
  assert.notEqual(targets, "");
  assert.deepEqual(core.json("activityVerify", table(ROWS), targets, NOW, 999), [120, 121, 122]);
  // Our own pid is never in the answer; a reused pid (other command, other start) is not either.
  assert.deepEqual(core.json("activityVerify", table(ROWS), targets, NOW, 121), [120, 122]);
  const reused = ROWS.map((r) => (r.pid === 122 ? { ...r, pgid: 900, command: "vim" } : r.pid === 121 ? { ...r, pgid: 901, etime: "00:05" } : r));
  assert.deepEqual(core.json("activityVerify", table(reused), targets, NOW, 999), [120]);
  // A worker started since joins its leader's group.
  const joined = ROWS.concat([{ pid: 123, ppid: 121, pgid: 120, tab: "tab-1", command: "node worker2.js" }]);
  assert.deepEqual(core.json("activityVerify", table(joined), targets, NOW, 999), [120, 121, 122, 123]);
  assert.equal(core.call("activityTargets", "nothing"), "");
  // Marked stopped: shown so, and kept in view once gone.
  core.call("activityMarkStopped", vitest.key);
  const gone = update(core, [session()], ROWS.filter((r) => r.pgid !== 120 && r.pid !== 120));
  const stopped = gone.claudes[0].procs.find((p) => p.key === vitest.key);
  assert.equal(stopped.status, "stopped");
  assert.equal(stopped.alive, 0);
});

test("activityReport: stop notes begin \"I stopped \"", () => {
  const core = load();
  const one = core.call("activityReport", JSON.stringify({ stopped: ["npx vitest --watch"], cpu: 180 }));
  assert.match(one, /^I stopped `npx vitest --watch` \(it was using 180% CPU\)/);
  const two = core.call("activityReport", JSON.stringify({ stopped: ["a", "b"], cpu: 0 }));
  assert.match(two, /^I stopped `a` and `b`/);
  assert.match(core.call("activityReport", JSON.stringify({ stopped: ["a"], cpu: 1, blocked: "a" })), /^I stopped `a` and blocked it/);
  assert.match(core.call("activityReport", JSON.stringify({ blocked: "a" })), /^I blocked `a`/);
  assert.match(core.call("activityReport", JSON.stringify({ allowed: "a" })), /^I allowed `a` again/);
  assert.match(core.call("activityReport", JSON.stringify({ helper: "Fix tests" })), /helper agent "Fix tests"/);
  assert.equal(core.call("activityReport", "{}"), "");
});

test("activityReport: what no signal reached is said to be still running, never stopped", () => {
  const core = load();
  const none = core.call("activityReport", JSON.stringify({ unstopped: ["sleep 7782"] }));
  assert.match(none, /^I tried to stop `sleep 7782` from the activity panel, but it could not be stopped: it is still running\.$/);
  assert.doesNotMatch(none, /^I stopped /);
  const two = core.call("activityReport", JSON.stringify({ unstopped: ["a", "b"] }));
  assert.match(two, /`a` and `b` from the activity panel, but they could not be stopped: they are still running\.$/);
  const mixed = core.call("activityReport", JSON.stringify({ stopped: ["a"], cpu: 0, unstopped: ["b"] }));
  assert.match(mixed, /^I stopped `a` from the activity panel\. .* `b` could not be stopped: it is still running\.$/);
});

test("gateDecision: a marked helper's call is denied, by its id with or without agent-", () => {
  const core = load();
  const marks = JSON.stringify({ helpers: { "sid-1": ["x1"], "sid-2": ["y1"] } });
  for (const [session_id, agent_id, denied] of [["sid-1", "x1", true], ["sid-1", "agent-x1", true], ["sid-2", "x1", false], ["sid-1", "", false], ["sid-3", "x1", false]]) {
    const answer = core.call("gateDecision", marks, JSON.stringify({ session_id, agent_id }));
    if (!denied) {
      assert.equal(answer, "", session_id + " " + agent_id);
      continue;
    }
    const out = JSON.parse(answer).hookSpecificOutput;
    assert.equal(out.hookEventName, "PreToolUse");
    assert.equal(out.permissionDecision, "deny");
  }
});

test("editDenyRule: adds once, removes, keeps the rest, refuses what is not a settings object", () => {
  const core = load();
  const added = JSON.parse(core.call("editDenyRule", null, "Bash(sleep:*)", true));
  assert.deepEqual(added, { permissions: { deny: ["Bash(sleep:*)"] } });
  const text = JSON.stringify({ env: { A: "1" }, permissions: { allow: ["x"], deny: ["Bash(sleep:*)"] } });
  assert.deepEqual(JSON.parse(core.call("editDenyRule", text, "Bash(sleep:*)", true)).permissions.deny, ["Bash(sleep:*)"]);
  const removed = JSON.parse(core.call("editDenyRule", text, "Bash(sleep:*)", false));
  assert.deepEqual(removed, { env: { A: "1" }, permissions: { allow: ["x"], deny: [] } });
  for (const bad of ["not json", "[]", "3", JSON.stringify({ permissions: [] }), JSON.stringify({ permissions: { deny: "x" } })])
    assert.equal(core.call("editDenyRule", bad, "Bash(sleep:*)", true), "", bad);
  assert.equal(core.call("editDenyRule", null, "", true), "");
});

test("activitySpeakUp: left processes first, then a runaway Claude; an asked key is not asked again", () => {
  const core = load();
  const proc = (key, status) => ({ key, claude: "a", command: "node server.js", short: "node server.js", status });
  const snap = { claudes: [{ id: "a", name: "billing-api", runaway: true, perMin: 150000, procs: [proc("1", "left"), proc("2", "running")] }] };
  const first = core.json("activitySpeakUp", JSON.stringify(snap), "[]", false);
  assert.equal(first.kind, "left");
  assert.deepEqual(first.keys, ["1"]);
  assert.equal(first.cta, "Stop it");
  assert.ok(!first.question.includes("billing-api"));
  assert.ok(core.json("activitySpeakUp", JSON.stringify(snap), "[]", true).question.includes("billing-api"));
  const second = core.json("activitySpeakUp", JSON.stringify(snap), JSON.stringify([first.key]), false);
  assert.equal(second.kind, "runaway");
  assert.match(second.question, /150k a minute/);
  assert.equal(core.call("activitySpeakUp", JSON.stringify(snap), JSON.stringify([first.key, second.key]), false), "");
});

test("explain: the prompt carries the facts, and an answer is safe when it says so", () => {
  const core = load();
  const prompt = core.call("explainPrompt", JSON.stringify({ kind: "proc", command: "next dev", cpu: 12, memMB: 214, ageSec: 60, status: "running", project: "shop", stepCommand: "npm run dev" }));
  for (const part of ["next dev", "shop", "npm run dev", "Safe to stop"]) assert.ok(prompt.includes(part), part);
  assert.equal(core.call("explainSafe", "It is the dev server.\nSafe to stop: yes"), "1");
  assert.equal(core.call("explainSafe", "It is a build.\nSafe to stop: no"), "");
});
