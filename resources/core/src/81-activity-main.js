// L. Activity, the main context: activityReport activitySpeakUp gateDecision editDenyRule
// explainPrompt explainSafe. Stateless: each answer comes from its arguments alone.

const ActivityWords = (() => {
  function code(command) {
    return "`" + Text.oneLine(command, 120).replace(/`/g, "'") + "`";
  }

  function list(words) {
    if (words.length <= 1) return words.join("");
    return words.slice(0, -1).join(", ") + " and " + words[words.length - 1];
  }

  // The note that tells Claude what the user did in the activity panel.
  function report(payloadText) {
    const p = Json.object(Text.str(payloadText));
    const stoppedList = Array.isArray(p.stopped) ? p.stopped.filter((c) => typeof c === "string") : [];
    // What the user tried to stop but no signal reached: it runs on.
    const unstoppedList = Array.isArray(p.unstopped) ? p.unstopped.filter((c) => typeof c === "string") : [];
    const stillRunning = (n) => (n === 1 ? "it is" : "they are") + " still running";
    const blocked = Text.at(p, "blocked");
    if (stoppedList.length) {
      const cpu = typeof p.cpu === "number" && Number.isFinite(p.cpu) ? p.cpu : 0;
      let note = "I stopped " + list(stoppedList.map(code));
      if (stoppedList.length === 1 && cpu >= 50) note += " (it was using " + Math.round(cpu) + "% CPU)";
      if (blocked) return note + " and blocked it in this project: Claude Code will refuse it. Don't start it again; find another way or ask me.";
      note += " from the activity panel. Don't start " + (stoppedList.length === 1 ? "it" : "them") + " again unless I ask.";
      if (unstoppedList.length) note += " " + list(unstoppedList.map(code)) + " could not be stopped: " + stillRunning(unstoppedList.length) + ".";
      return note;
    }
    if (unstoppedList.length) {
      return "I tried to stop " + list(unstoppedList.map(code)) + " from the activity panel, but " +
        (unstoppedList.length === 1 ? "it" : "they") + " could not be stopped: " + stillRunning(unstoppedList.length) + ".";
    }
    if (blocked) return "I blocked " + code(blocked) + " in this project: Claude Code will refuse it. Find another way or ask me.";
    const allowed = Text.at(p, "allowed");
    if (allowed) return "I allowed " + code(allowed) + " again in this project.";
    const helper = Text.at(p, "helper");
    if (helper) return "I stopped your helper agent \"" + Text.oneLine(helper, 120) + "\": its tool calls are refused from now on. Carry on without it.";
    return "";
  }

  function rate(n) {
    return n >= 1000 ? Math.round(n / 100) / 10 + "k" : String(Math.round(n));
  }

  // One question at a time: processes left running after their Claude finished, else a Claude
  // spending tokens far faster than usual. Keys already asked are never asked again.
  function speakUp(snapshotText, askedText, named) {
    const snap = Json.object(Text.str(snapshotText));
    const asked = new Set(Json.array(Text.str(askedText)).filter((k) => typeof k === "string"));
    const claudes = Array.isArray(snap.claudes) ? snap.claudes.filter(Json.isObject) : [];
    for (const c of claudes) {
      const procs = Array.isArray(c.procs) ? c.procs.filter(Json.isObject) : [];
      const left = procs.filter((p) => p.status === "left" && typeof p.key === "string");
      if (!left.length) continue;
      const keys = left.map((p) => p.key);
      const key = "left:" + keys.slice().sort().join(",");
      if (asked.has(key)) continue;
      const where = named === true && Text.at(c, "name") ? " in " + Text.at(c, "name") : "";
      const what = left.length === 1 ? code(Text.at(left[0], "short") || Text.at(left[0], "command")) + " is" : left.length + " processes are";
      return {
        key, claude: Text.at(c, "id"), kind: "left",
        question: what + " still running" + where + " after Claude finished. Stop " + (left.length === 1 ? "it" : "them") + "?",
        cta: left.length === 1 ? "Stop it" : "Stop them", other: "Leave running", keys,
      };
    }
    for (const c of claudes) {
      if (c.runaway !== true) continue;
      const key = "runaway:" + Text.at(c, "id");
      if (asked.has(key)) continue;
      const who = named === true && Text.at(c, "name") ? "Claude in " + Text.at(c, "name") : "Claude";
      const perMin = typeof c.perMin === "number" ? c.perMin : 0;
      return {
        key, claude: Text.at(c, "id"), kind: "runaway",
        question: who + " is spending tokens fast (" + rate(perMin) + " a minute). Have a look?",
        cta: "Show activity", other: "Not now", keys: [],
      };
    }
    return null;
  }

  // A marked helper's tool call is refused; anything else passes without an answer.
  function gate(marksText, requestText) {
    const marks = Json.object(Text.str(marksText));
    const request = Json.object(Text.str(requestText));
    const helpers = Json.isObject(marks.helpers) ? marks.helpers : {};
    const session = Text.at(request, "session_id");
    const agent = Text.at(request, "agent_id");
    if (!session || !agent) return "";
    const ids = Array.isArray(helpers[session]) ? helpers[session] : [];
    const bare = agent.replace(/^agent-/, "");
    if (!ids.some((id) => id === agent || id === bare)) return "";
    return JSON.stringify({
      hookSpecificOutput: {
        hookEventName: "PreToolUse",
        permissionDecision: "deny",
        permissionDecisionReason: "The user stopped this helper agent from Tarvish's activity panel. Do not run more tools; stop and report what you have so far.",
      },
    });
  }

  // The whole settings text with the rule added to (or taken out of) permissions.deny; "" when
  // the text is not a JSON object or its deny list is not a list.
  function editDeny(settings, rule, add) {
    rule = Text.str(rule);
    if (!rule || typeof add !== "boolean") return "";
    let obj = {};
    if (settings !== null && settings !== undefined) {
      if (typeof settings !== "string") return "";
      if (settings.trim() !== "") {
        let parsed;
        try {
          parsed = JSON.parse(settings);
        } catch (e) {
          return "";
        }
        if (!Json.isObject(parsed)) return "";
        obj = parsed;
      }
    }
    if (obj.permissions === undefined) obj.permissions = {};
    if (!Json.isObject(obj.permissions)) return "";
    const deny = obj.permissions.deny === undefined ? [] : obj.permissions.deny;
    if (!Array.isArray(deny)) return "";
    if (add) {
      if (!deny.includes(rule)) deny.push(rule);
      obj.permissions.deny = deny;
    } else {
      obj.permissions.deny = deny.filter((r) => r !== rule);
    }
    return JSON.stringify(obj, null, 2) + "\n";
  }

  const SAFE_LINE = /safe to stop:\s*yes\b/i;

  function explainPrompt(infoText) {
    const info = Json.object(Text.str(infoText));
    const lines = [];
    if (info.kind === "helper") {
      lines.push("A helper agent of Claude Code is at work in the project \"" + Text.at(info, "project") + "\".");
      lines.push("It was asked to: " + Text.oneLine(Text.at(info, "description"), 300));
      if (typeof info.perMin === "number") lines.push("It spends about " + Math.round(info.perMin) + " tokens a minute.");
      if (Text.at(info, "latestStep")) lines.push("Its latest step: " + Text.oneLine(Text.at(info, "latestStep"), 300));
      if (Text.at(info, "looping")) lines.push("Warning: " + Text.at(info, "looping") + ".");
    } else {
      lines.push("Claude Code started this process in the project \"" + Text.at(info, "project") + "\":");
      lines.push("    " + Text.oneLine(Text.at(info, "command"), 500));
      lines.push("Status: " + (Text.at(info, "status") || "running") + ".");
      if (typeof info.cpu === "number") lines.push("CPU: " + info.cpu + "%. Memory: " + (typeof info.memMB === "number" ? info.memMB : 0) + " MB.");
      if (typeof info.ageSec === "number") lines.push("Running for " + Math.round(info.ageSec) + " seconds.");
      if (Text.at(info, "stepCommand")) lines.push("Claude started it with the command: " + Text.oneLine(Text.at(info, "stepCommand"), 500));
      if (Text.at(info, "stepDescription")) lines.push("Claude's reason: " + Text.oneLine(Text.at(info, "stepDescription"), 300));
    }
    lines.push("");
    lines.push("In two or three short, plain sentences, tell a developer what this is and whether stopping it would lose work.");
    lines.push("Then write one last line: \"Safe to stop: yes\" or \"Safe to stop: no\".");
    return lines.join("\n");
  }

  function explainSafe(answer) {
    return SAFE_LINE.test(Text.str(answer));
  }

  return { report, speakUp, gate, editDeny, explainPrompt, explainSafe };
})();

expose("activityReport", (payload) => ActivityWords.report(payload));
expose("activitySpeakUp", (snapshot, asked, named) => ActivityWords.speakUp(snapshot, asked, named));
expose("gateDecision", (marks, request) => ActivityWords.gate(marks, request));
expose("editDenyRule", (settings, rule, add) => ActivityWords.editDeny(settings, rule, add));
expose("explainPrompt", (info) => ActivityWords.explainPrompt(info));
expose("explainSafe", (answer) => ActivityWords.explainSafe(answer));
