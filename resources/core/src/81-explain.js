// L. The "What's this?" cards of the activity panel: the prompt that asks a small Claude model to
// explain one helper agent or one process a Claude started (explainPrompt), and whether its
// answer says the thing can be stopped without harm (explainSafe). Both run in the main context
// and keep no state.
//
// An info record is {kind: "helper", description, perMin, project, latestStep?, looping?} or
// {kind: "proc", command, cpu, memMB, ageSec, status, project, stepCommand?, stepDescription?}.

const Explain = (() => {
  const SAFE_WORDS = /\b(safe to stop|fine to stop|ok(ay)? to stop|can stop it safely|stop it safely)\b/i;
  const UNSAFE_WORDS = /\b(not safe|isn't safe|is not safe|unsafe|don't stop|do not stop|wouldn't stop|would not stop)\b/i;

  const text = (v) => (typeof v === "string" ? v.trim() : "");
  const number = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

  function age(seconds) {
    const s = Math.max(0, Math.floor(number(seconds)));
    if (s < 60) return s + " seconds";
    if (s < 3600) return Math.floor(s / 60) + " minutes";
    return Math.floor(s / 3600) + " hours " + Math.floor((s % 3600) / 60) + " minutes";
  }

  function facts(info) {
    const lines = [];
    const project = text(info.project);
    if (info.kind === "helper") {
      lines.push("A helper agent that Claude started" + (project ? " in the project " + project : "") + ".");
      if (text(info.description)) lines.push("Its task: " + text(info.description));
      lines.push("It spends about " + Math.round(number(info.perMin)) + " tokens a minute.");
      if (text(info.latestStep)) lines.push("Its latest step: " + text(info.latestStep));
      if (text(info.looping)) lines.push("It may be stuck: " + text(info.looping) + ".");
      return lines;
    }
    lines.push("A process that Claude started" + (project ? " in the project " + project : "") + ".");
    lines.push("Command line: " + text(info.command));
    lines.push("State: " + (text(info.status) || "running") + ", " + Math.round(number(info.cpu)) + "% CPU, " +
      Math.round(number(info.memMB)) + " MB of memory, started " + age(info.ageSec) + " ago.");
    if (text(info.stepCommand)) lines.push("Claude ran it with: " + text(info.stepCommand));
    if (text(info.stepDescription)) lines.push("Claude said it was to: " + text(info.stepDescription));
    return lines;
  }

  function prompt(info) {
    const what = info.kind === "helper" ? "helper agent" : "process";
    return [
      "Explain to a developer, in plain words and at most three short sentences, what this " + what +
        " is and why Claude started it. Then say whether it is safe to stop: write \"It's safe to stop\" " +
        "only when stopping it loses no work, and otherwise say what would be lost.",
      "Answer in plain text, without Markdown, headings or lists.",
      "",
      ...facts(info),
    ].join("\n");
  }

  function safe(answer) {
    const a = text(answer);
    if (!a) return false;
    return SAFE_WORDS.test(a) && !UNSAFE_WORDS.test(a);
  }

  return { prompt, safe };
})();

expose("explainPrompt", (infoJ) => Explain.prompt(Json.object(infoJ)));
expose("explainSafe", (answer) => Explain.safe(typeof answer === "string" ? answer : ""));
