// B. The terminal: plain shell output and snapshots of Claude Code's screen: output screen.

expose("output", (s, chunk) => {
  const t = Sessions.ensure(s);
  const text = Text.stripAnsi(Text.str(chunk)).replace(/\r\n/g, "\n");
  if (!text) return;
  t.outTail = (t.outTail + text).slice(-4096);
  const joined = t.outPartial + text;
  // Every candidate of a line comes from a web address or a "missing" word in it; a stretch
  // with neither anywhere (a build log, a cat) offers nothing, so its lines are not looked at.
  if (!Detect.mayOfferOutput(joined)) {
    t.outPartial = joined.slice(joined.lastIndexOf("\n") + 1).slice(-2000);
    return;
  }
  const lines = joined.split("\n");
  t.outPartial = lines.pop().slice(-2000);
  for (const raw of lines) {
    // A progress line redrawn with carriage returns: only its last state counts.
    const line = raw.slice(raw.lastIndexOf("\r") + 1);
    if (line.trim()) Hooks.take(t, Detect.outputCandidates(line), "output", "bar");
  }
});

// The pattern (case-insensitive, without line breaks in a match) that a line of plain output
// must match for output() to look at it.
expose("outputPattern", () => Detect.offerPattern);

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

  // Claude Code draws its input box last: under it come only its footer rows (the mode, hints,
  // a menu of commands). Just started in a tab it draws inline under the shell's line, so on a
  // tall terminal blank rows follow the footer; the box is looked for from the last row that
  // holds anything.
  function inputBox(rows, raw) {
    let end = rows.length;
    while (end > 0 && !rows[end - 1].trim()) end -= 1;
    for (let i = end - 1; i >= Math.max(0, end - 15); i -= 1) {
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
