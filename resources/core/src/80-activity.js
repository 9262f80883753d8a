// L. Activity, the monitor's own context: activityFeed activityForget activityUpdate
// activityTargets activityMarkStopped activityVerify.
//
// These run only in the activity monitor's private copy of the script and keep their state
// there: what the fed logs said (tokens over time, the latest tool call, repeats), the process
// entries of the last update, and the entries the user stopped. The native side gathers the
// sessions and the process table; this file decides which processes belong to which Claude, how
// they are grouped, and what counts as working hard, left running or looping.

const Activity = (() => {
  const MINUTE = 60000;
  const SPARK_POINTS = 10;
  const HARD_CPU = 80; // percent, since the previous listing
  const RUNAWAY_PER_MIN = 120000; // tokens a minute
  const LOOP_REPEATS = 5; // the same step this many times in a row
  const LOOP_PER_MIN = 40000;
  const MIN_AGE_SEC = 2; // younger processes are a command's own short-lived steps
  const STOPPED_KEEP_MS = 30 * MINUTE;
  const TOKEN_WINDOW_MS = SPARK_POINTS * MINUTE;
  const SEEN_IDS = 400; // message ids remembered per log, for usage repeated per content block
  const SHELLS = new Set(["bash", "sh", "zsh", "dash", "fish", "ksh"]);
  // Programs whose second word names what runs ("npx vitest", "node server.js").
  const LAUNCHERS = new Set(["npx", "npm", "pnpm", "yarn", "bun", "bunx", "node", "deno", "python", "python3",
    "uv", "poetry", "cargo", "go", "next", "vite", "docker", "make", "ruby", "bundle", "rails", "php", "java",
    "dotnet", "gradle", "mvn", "pip", "pip3"]);

  const logs = new Map(); // log key -> what its lines said
  let entries = new Map(); // process entry key -> {entry, pids, pgid}, from the last update
  const stopped = new Map(); // entry key -> {at, entry}

  function logOf(key) {
    let log = logs.get(key);
    if (!log) {
      log = { events: [], total: 0, step: null, signature: "", repeats: 0, seen: [], seenSet: new Set() };
      logs.set(key, log);
    }
    return log;
  }

  function timeOf(line, fallback) {
    const t = typeof line.timestamp === "string" ? Date.parse(line.timestamp) : NaN;
    return Number.isFinite(t) ? t : fallback;
  }

  function tokensOf(usage) {
    if (!Json.isObject(usage)) return 0;
    let n = 0;
    for (const k of ["input_tokens", "output_tokens", "cache_creation_input_tokens"]) {
      const v = usage[k];
      if (typeof v === "number" && Number.isFinite(v) && v > 0) n += v;
    }
    return n;
  }

  function feed(key, lines) {
    key = Text.str(key);
    lines = Text.str(lines);
    if (!key || !lines) return;
    const log = logOf(key);
    const now = Date.now();
    for (const text of lines.split("\n")) {
      if (!text) continue;
      const line = Json.parse(text, null);
      if (!Json.isObject(line)) continue;
      const message = Json.isObject(line.message) ? line.message : {};
      if (line.type === "assistant") {
        // Claude Code writes one line per content block, each with the message's usage.
        const id = typeof message.id === "string" ? message.id : "";
        const tokens = tokensOf(message.usage);
        if (tokens > 0 && (!id || !log.seenSet.has(id))) {
          if (id) {
            log.seen.push(id);
            log.seenSet.add(id);
            if (log.seen.length > SEEN_IDS) log.seenSet.delete(log.seen.shift());
          }
          log.events.push({ t: timeOf(line, now), n: tokens });
          log.total += tokens;
        }
        const content = Array.isArray(message.content) ? message.content : [];
        for (const block of content) {
          if (!Json.isObject(block) || block.type !== "tool_use" || typeof block.name !== "string") continue;
          const input = block.input === undefined ? {} : block.input;
          const signature = block.name + " " + Json.canonical(input);
          log.repeats = signature === log.signature ? log.repeats + 1 : 1;
          log.signature = signature;
          log.step = { tool: block.name, input };
        }
      }
    }
  }

  function forget(key) {
    logs.delete(Text.str(key));
  }

  // Tokens of one log: the last minute's rate, the total, and one point per minute.
  function rates(key, now) {
    const log = logs.get(key);
    const spark = new Array(SPARK_POINTS).fill(0);
    if (!log) return { perMin: 0, total: 0, spark, step: null, repeats: 0 };
    log.events = log.events.filter((e) => now - e.t < TOKEN_WINDOW_MS);
    let perMin = 0;
    for (const e of log.events) {
      const age = now - e.t;
      if (age < 0) continue;
      if (age < MINUTE) perMin += e.n;
      const bucket = SPARK_POINTS - 1 - Math.floor(age / MINUTE);
      if (bucket >= 0) spark[bucket] += e.n;
    }
    spark[SPARK_POINTS - 1] = perMin;
    return { perMin, total: log.total, spark, step: log.step, repeats: log.repeats };
  }

  // One row of the process table: pid ppid pgid pcpu rss etime tty tab command.
  const ROW = /^\s*(\d+)\s+(\d+)\s+(\d+)\s+([\d.]+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s(.*)$/;

  function seconds(etime) {
    const m = /^(?:(\d+)-)?(?:(\d+):)?(\d+):(\d+)$/.exec(etime);
    if (!m) return 0;
    return (Number(m[1] || 0) * 24 + Number(m[2] || 0)) * 3600 + Number(m[3]) * 60 + Number(m[4]);
  }

  function parseTable(text) {
    const rows = [];
    for (const line of Text.str(text).split("\n")) {
      const m = ROW.exec(line);
      if (!m) continue;
      rows.push({
        pid: Number(m[1]), ppid: Number(m[2]), pgid: Number(m[3]), cpu: Number(m[4]) || 0,
        rssKB: Number(m[5]) || 0, age: seconds(m[6]), tty: m[7], tab: m[8], command: m[9],
      });
    }
    return rows;
  }

  function argv0(command) {
    const first = command.trim().split(/\s+/)[0] || "";
    return Paths.base(first);
  }

  // What Claude Code's Bash tool ran, out of the shell line it wraps the command in; "" when the
  // line is no such wrapper.
  function wrapped(command) {
    const m = /\beval '((?:[^']|'\\'')*)'/.exec(command);
    return m ? m[1].replace(/'\\''/g, "'") : "";
  }

  // The shell Claude Code runs a hook command in, when the command is this application's hook
  // tool: `/bin/sh -c '/home/u/.local/bin/tarvish' hook-context`.
  const HOOK_SHELL = /\s-c\s+(?:'(?:[^']*\/)?tarvish'|(?:\S*\/)?tarvish)\s+hook-[a-z-]+\s*$/;

  // Processes of Claude Code itself and of this application's hook tool (and the shell it runs
  // in) are not what Claude started.
  function ownTooling(command) {
    const name = argv0(command);
    if (name === "claude" || name === "tarvish" || name === "tarvish-app") return true;
    if (SHELLS.has(name) && HOOK_SHELL.test(command)) return true;
    return /(^|\/)(claude-code|@anthropic-ai)\/|\/claude(\s|$)| claude (daemon|mcp)\b/.test(command);
  }

  function ruleFor(command) {
    const words = command.trim().split(/\s+/).filter(Boolean);
    if (!words.length) return "";
    const first = Paths.base(words[0]);
    let prefix = first;
    if (LAUNCHERS.has(first) && words[1] && /^[A-Za-z@][\w@.\/:-]*$/.test(words[1])) prefix += " " + words[1];
    return "Bash(" + prefix + ":*)";
  }

  function shortOf(command) {
    return Text.oneLine(command.replace(/(^|\s)\/(?:[^\s\/]+\/)+([^\s\/]+)/g, "$1$2"), 60);
  }

  function ttyName(tty) {
    return Text.str(tty).replace(/^\/dev\//, "");
  }

  // The rows tied to a session: what inherited its tab, descends from its shell, or runs on (or
  // descends from a process on) the outside terminal's tty.
  function tiedRows(session, rows, byPid) {
    const shell = typeof session.shellPid === "number" ? session.shellPid : 0;
    const tty = ttyName(session.tty);
    const memo = new Map();
    function tied(row, depth) {
      if (memo.has(row.pid)) return memo.get(row.pid);
      let ok = false;
      if (row.tab === session.id) ok = true;
      else if (tty && row.tty === tty) ok = true;
      else if (row.ppid > 1 && depth < 64) {
        if (shell > 0 && row.ppid === shell) ok = true;
        else {
          const parent = byPid.get(row.ppid);
          ok = parent ? tied(parent, depth + 1) : false;
        }
      }
      memo.set(row.pid, ok);
      return ok;
    }
    return rows.filter((r) => r.pid !== shell && tied(r, 0));
  }

  function helperOf(h, log, stoppedIds, now) {
    const id = Text.at(h, "id");
    const r = rates(log + "#" + id, now);
    const looping = r.repeats >= LOOP_REPEATS || r.perMin >= LOOP_PER_MIN;
    const out = {
      id, description: Text.at(h, "description") || "Helper", perMin: r.perMin, total: r.total, spark: r.spark,
      looping, repeats: r.repeats, stopped: stoppedIds.has(id),
    };
    if (r.step) out.step = r.step;
    return out;
  }

  function update(sessionsText, psText, nowMs) {
    const now = typeof nowMs === "number" && Number.isFinite(nowMs) ? nowMs : Date.now();
    const sessions = Json.array(Text.str(sessionsText)).filter(Json.isObject);
    const rows = parseTable(psText);
    const byPid = new Map(rows.map((r) => [r.pid, r]));
    const claimed = new Set();
    const next = new Map();
    const claudes = [];
    const counts = { claudes: 0, helpers: 0, left: 0, hard: 0, looping: 0 };
    for (const [key, s] of stopped) if (now - s.at > STOPPED_KEEP_MS) stopped.delete(key);

    for (const s of sessions) {
      const id = Text.at(s, "id");
      if (!id) continue;
      const active = s.active === true;
      const log = Text.at(s, "log");
      const stoppedIds = new Set((Array.isArray(s.stoppedHelpers) ? s.stoppedHelpers : []).filter((x) => typeof x === "string"));
      const deny = new Set((Array.isArray(s.deny) ? s.deny : []).filter((x) => typeof x === "string"));

      // Processes: grouped by process group, each group one entry.
      const groups = new Map();
      for (const row of tiedRows(s, rows, byPid)) {
        if (claimed.has(row.pid) || row.tty !== "?" || row.command.startsWith("[") || ownTooling(row.command)) continue;
        claimed.add(row.pid);
        if (!groups.has(row.pgid)) groups.set(row.pgid, []);
        groups.get(row.pgid).push(row);
      }
      const procs = [];
      for (const [pgid, members] of groups) {
        members.sort((a, b) => a.pid - b.pid);
        const age = Math.max(...members.map((m) => m.age));
        if (age < MIN_AGE_SEC) continue;
        // What Claude asked to run, else the group's first program that is not a shell.
        const named = members.find((m) => !SHELLS.has(argv0(m.command))) || members[0];
        const command = members.map((m) => wrapped(m.command)).find(Boolean) || named.command;
        const key = id + ":" + pgid;
        const cpu = Math.round(members.reduce((n, m) => n + m.cpu, 0) * 10) / 10;
        const rule = ruleFor(command);
        let status = !active ? "left" : cpu >= HARD_CPU ? "hard" : "running";
        if (stopped.has(key)) status = "stopped";
        const entry = {
          key, claude: id, command, short: shortOf(command), rule, cpu,
          memMB: Math.round(members.reduce((n, m) => n + m.rssKB, 0) / 102.4) / 10, ageSec: age, status,
          alive: members.length, blocked: deny.has(rule),
        };
        next.set(key, { entry, pgid, pids: members.map((m) => ({ pid: m.pid, command: m.command, start: now - m.age * 1000 })) });
        procs.push(entry);
      }
      // Entries the user stopped whose processes are gone stay in view for a while.
      for (const [key, s2] of stopped) {
        if (s2.entry.claude !== id || next.has(key)) continue;
        procs.push({ ...s2.entry, cpu: 0, memMB: 0, status: "stopped", alive: 0, blocked: deny.has(s2.entry.rule) });
      }

      const helpers = (Array.isArray(s.helpers) ? s.helpers : []).filter(Json.isObject).map((h) => helperOf(h, log, stoppedIds, now));
      const r = log ? rates(log, now) : rates("", now);
      const claude = {
        id, name: Text.at(s, "name"), active, perMin: r.perMin, total: r.total, spark: r.spark,
        runaway: active && r.perMin >= RUNAWAY_PER_MIN, helpers, procs,
      };
      if (active && r.step) claude.step = r.step;
      if (active && s.working === true) claude.working = true;
      claudes.push(claude);

      if (active) counts.claudes += 1;
      for (const h of helpers) {
        if (h.stopped) continue;
        if (active) counts.helpers += 1;
        if (h.looping) counts.looping += 1;
      }
      for (const p of procs) {
        if (p.status === "left") counts.left += 1;
        if (p.status === "hard") counts.hard += 1;
      }
    }
    entries = next;
    return { claudes, counts };
  }

  function targets(key) {
    const known = entries.get(Text.str(key));
    if (!known) return "";
    return JSON.stringify({ key: known.entry.key, pgid: known.pgid, pids: known.pids });
  }

  function markStopped(key) {
    key = Text.str(key);
    const known = entries.get(key);
    if (known) stopped.set(key, { at: Date.now(), entry: known.entry });
  }

  // The ids still worth a signal: each picked process as it was listed (same command, started
  // within two seconds of the same moment), and what joined its group since, when the group's
  // leader is still that same process.
  function verify(psText, targetsText, nowMs, ownPid) {
    const picked = Json.object(Text.str(targetsText));
    const pids = Array.isArray(picked.pids) ? picked.pids.filter(Json.isObject) : [];
    if (!pids.length) return [];
    const now = typeof nowMs === "number" && Number.isFinite(nowMs) ? nowMs : Date.now();
    const own = typeof ownPid === "number" ? ownPid : -1;
    const rows = parseTable(psText);
    const byPid = new Map(rows.map((r) => [r.pid, r]));
    const out = [];
    const same = new Set();
    for (const p of pids) {
      const row = byPid.get(p.pid);
      if (!row || row.command !== p.command || typeof p.start !== "number") continue;
      if (Math.abs(now - row.age * 1000 - p.start) > 2000) continue;
      same.add(row.pid);
    }
    const pgid = typeof picked.pgid === "number" ? picked.pgid : 0;
    for (const row of rows) {
      const joined = pgid > 1 && row.pgid === pgid && same.has(pgid) && row.tty === "?";
      if (!same.has(row.pid) && !joined) continue;
      if (row.pid <= 1 || row.pid === own) continue;
      out.push(row.pid);
    }
    return out;
  }

  return { feed, forget, update, targets, markStopped, verify };
})();

const EMPTY_SNAPSHOT = JSON.stringify({ claudes: [], counts: { claudes: 0, helpers: 0, left: 0, hard: 0, looping: 0 } });

expose("activityFeed", (key, lines) => {
  Activity.feed(key, lines);
});
expose("activityForget", (key) => {
  Activity.forget(key);
});
expose("activityUpdate", (sessions, ps, now) => Activity.update(sessions, ps, now), EMPTY_SNAPSHOT);
expose("activityTargets", (key) => Activity.targets(key));
expose("activityMarkStopped", (key) => {
  Activity.markStopped(key);
});
expose("activityVerify", (ps, targets, now, own) => Activity.verify(ps, targets, now, own), "[]");
