// I. The group prompt: the one prompt a guest answering inside a chat gets (groupRound), and
// the prompt that folds older lines into the chat's rolling summary (groupSummaryPrompt).
//
// The state (JSON) holds guest, instruction, project, shared, selection, claudeSide, stored,
// round (lines {who, text, at}: who "you", "claude" or a guest identifier; at in ms) and,
// when the chat has one, summary {upTo, text}. The answer is {prompt, older, due}: `older` are
// the lines a new summary must fold in, `due` whether to make it now.

const Group = (() => {
  // Lines shown word for word; older ones are left to the summary.
  const KEEP = 40;
  // A summary is made once this many lines wait beyond the kept ones.
  const BATCH = 20;
  const LINE_CHARS = 2000;

  function lines(v) {
    if (!Array.isArray(v)) return [];
    return v
      .filter((l) => Json.isObject(l) && typeof l.text === "string" && l.text.trim())
      .map((l) => ({ who: Text.at(l, "who"), text: l.text.trim(), at: typeof l.at === "number" ? l.at : 0 }));
  }

  function speaker(who) {
    if (who === "you") return "You";
    if (who === "claude") return "Claude";
    const model = Guests.MODELS.find((m) => m.id === who);
    return model ? model.full : Mentions.name(who);
  }

  function cut(text) {
    return text.length > LINE_CHARS ? text.slice(0, LINE_CHARS - 1) + "…" : text;
  }

  function round(stateJson) {
    const s = Json.object(Text.str(stateJson));
    const guest = Text.at(s, "guest");
    const me = speaker(guest);
    const side = lines(s.claudeSide);
    const stored = lines(s.stored);
    const now = lines(s.round);
    const summary = Json.isObject(s.summary) && typeof s.summary.text === "string" ? s.summary : null;
    const upTo = summary && typeof summary.upTo === "number" ? summary.upTo : -Infinity;

    // Time order; on a tie the transcript first, then stored answers (a stable sort).
    const all = side.concat(stored).sort((a, b) => a.at - b.at);
    const open = all.filter((l) => l.at > upTo);
    const older = open.length > KEEP + BATCH ? open.slice(0, open.length - KEEP) : [];
    const due = older.length > 0;

    const out = [];
    const project = Text.at(s, "project");
    out.push(
      "You are " + me + ", a guest in a group chat between the user, Claude (the Claude Code agent working in the project " +
        (project ? "\"" + project + "\"" : "the user has open") +
        ") and other AI models. Speak only for yourself.",
    );
    const instruction = Text.at(s, "instruction").trim();
    if (instruction) out.push(instruction);
    if (summary && summary.text.trim()) out.push("Summary of the earlier conversation:\n" + summary.text.trim());
    const shown = open.concat(now);
    if (shown.length) out.push("The conversation so far:\n" + shown.map((l) => speaker(l.who) + ": " + cut(l.text)).join("\n"));
    if (now.length) {
      const names = [...new Set(now.map((l) => speaker(l.who)))];
      out.push(
        Mentions.joinNames(names) + " just answered above. Don't repeat " + (names.length > 1 ? "them" : "it") +
          ": add what is missing, or agree in a few words.",
      );
    }
    const shared = Text.at(s, "shared").trim();
    if (shared) out.push(shared);
    const selection = Text.at(s, "selection").trim();
    if (selection) out.push("The text you are asked about:\n<selection>\n" + selection + "\n</selection>");
    out.push("Write your answer as " + me + ", in plain words, without a name in front.");
    return { prompt: out.join("\n\n"), older, due };
  }

  function summaryPrompt(olderJson, summaryText) {
    const older = lines(Json.parse(Text.str(olderJson), []));
    const before = Text.str(summaryText).trim();
    const out = ["Summarise this conversation between a user, Claude (a coding agent) and guest models for a reader who joins late."];
    out.push("Keep decisions, open questions, file names and who said what; at most 200 words; no preamble.");
    if (before) out.push("The summary so far:\n" + before);
    out.push("The lines to fold in:\n" + older.map((l) => speaker(l.who) + ": " + cut(l.text)).join("\n"));
    return out.join("\n\n");
  }

  return { round, summaryPrompt };
})();

expose("groupRound", (state) => Group.round(state), "{\"prompt\":\"\",\"older\":[],\"due\":false}");
expose("groupSummaryPrompt", (older, summary) => Group.summaryPrompt(older, summary));

// Lines of a guest's answer that ask to see more: "NEED: src/checkout.ts lines 10-80",
// "NEED: the git diff", "NEED: pull request 12". The needs come out of the answer's text.
const Needs = (() => {
  const LINE = /^\s*NEED:\s*(.+?)\s*$/i;

  function read(line) {
    const s = line.trim();
    const diff = s.match(/^(?:the\s+)?(?:git\s+)?diff(?:\s+(.*))?$/i);
    if (diff) {
      const args = (diff[1] || "").split(/\s+/).filter((a) => a);
      return args.length ? { kind: "diff", args } : { kind: "diff" };
    }
    const pr = s.match(/^(?:pull request|pr)\s*#?(\d+)$/i);
    if (pr) return { kind: "pr", pr: Number(pr[1]) };
    const file = s.match(/^(\S+?)(?:\s+(?:lines?\s+)?(\d+)\s*[-–]\s*(\d+))?$/i);
    if (!file) return null;
    const need = { kind: "file", path: file[1] };
    if (file[2]) need.lines = [Number(file[2]), Number(file[3])];
    return need;
  }

  function parse(text) {
    const needs = [];
    const kept = [];
    for (const line of Text.str(text).split("\n")) {
      const m = line.match(LINE);
      const need = m ? read(m[1]) : null;
      if (need) needs.push(need);
      else kept.push(line);
    }
    return { needs, text: kept.join("\n").trim() };
  }

  function title(needJson) {
    const n = Json.object(Text.str(needJson));
    if (n.kind === "diff") return Array.isArray(n.args) && n.args.length ? "git diff " + n.args.join(" ") : "the git diff";
    if (n.kind === "pr") return "pull request #" + n.pr;
    if (n.kind !== "file" || typeof n.path !== "string") return "";
    return Array.isArray(n.lines) ? n.path + " (lines " + n.lines[0] + "–" + n.lines[1] + ")" : n.path;
  }

  return { parse, title };
})();

expose("parseNeeds", (text) => Needs.parse(text), "{\"needs\":[],\"text\":\"\"}");
expose("needTitle", (need) => Needs.title(need));
