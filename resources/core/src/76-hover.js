// K. Select and ask: the block of terminal text under the pointer (hoverBlock), the text of a
// range picked with the handles (hoverRangeText), a selection made ready to leave the terminal
// (hoverClean), the caption over a guest's answer bubble (bubbleCaption), and what a guest is
// asked about a selection and what Claude is told of the answer (hoverPrompt, hoverInstruction,
// hoverForClaude, hoverLabel).
//
// Rows are the visible rows of a terminal, top first; columns count Unicode code points from 0,
// as the overlay does. Claude Code draws its transcript as blocks that start with a marker in
// column 0: "⏺"/"●" for Claude's replies and steps, "  ⎿" for a step's output, ">"/"❯" for the
// user's prompts; a block goes on over the rows indented under its marker.

const Hover = (() => {
  const MARKS = ["⏺", "●"];
  const PROMPTS = ["❯", ">"];
  const STEP_RE = /^([A-Z][A-Za-z0-9_]*(?:\([^)]*\)?)?)(?:\s|$)/;

  const chars = (row) => Array.from(typeof row === "string" ? row : "");
  const blank = (row) => chars(row).every((c) => c === " " || c === "\u00a0");
  const firstNonSpace = (cs) => cs.findIndex((c) => c !== " " && c !== "\u00a0");
  const lastNonSpace = (cs) => {
    for (let i = cs.length - 1; i >= 0; i -= 1) if (cs[i] !== " " && cs[i] !== "\u00a0") return i;
    return -1;
  };
  const indentOf = (row) => {
    const i = firstNonSpace(chars(row));
    return i < 0 ? Infinity : i;
  };
  const rule = (row) => /^[\s─━═]+$/.test(row) && /[─━═]/.test(row);

  // What starts a block on this row: {kind, textCol} or null.
  function head(row) {
    const cs = chars(row);
    if (!cs.length) return null;
    if (MARKS.includes(cs[0]) && cs[1] === " ") {
      const rest = cs.slice(2).join("");
      const m = STEP_RE.exec(rest);
      if (m && /\(/.test(m[1])) return { kind: "step", textCol: 2, name: m[1] };
      return { kind: "reply", textCol: 2 };
    }
    if (PROMPTS.includes(cs[0]) && (cs[1] === " " || cs[1] === "\u00a0")) return { kind: "prompt", textCol: 2 };
    if (cs[0] === " " && cs[1] === " " && cs[2] === "⎿") {
      let c = 3;
      while (cs[c] === " ") c += 1;
      return { kind: "output", textCol: c };
    }
    return null;
  }

  // The prompt box at the bottom of Claude Code's screen: the rows between two rules.
  function inPromptBox(rows, row) {
    let up = row;
    while (up >= 0 && !rule(rows[up])) up -= 1;
    if (up < 0 || up === row) return false;
    let down = row;
    while (down < rows.length && !rule(rows[down])) down += 1;
    return down < rows.length && down !== row && down - up <= 12;
  }

  // The rows a block starting at `start` (a head row) runs over: continuation rows are indented
  // at least `indent` and not blank; an output block also runs over deeper indented rows.
  function extent(rows, start, indent) {
    let end = start;
    for (let r = start + 1; r < rows.length; r += 1) {
      const row = rows[r];
      if (blank(row) || head(row) || rule(row)) break;
      if (indentOf(row) < indent) break;
      end = r;
    }
    return end;
  }

  function textOf(rows, first, last, startCol, indent) {
    const out = [];
    for (let r = first; r <= last; r += 1) {
      const cs = chars(rows[r]);
      const from = r === first ? startCol : Math.min(indent, Math.max(firstNonSpace(cs), 0));
      out.push(cs.slice(from).join("").replace(/[ \u00a0]+$/, ""));
    }
    return out.join("\n");
  }

  function endColOf(rows, r) {
    return Math.max(lastNonSpace(chars(rows[r])), 0);
  }

  const URL_RE = /https?:\/\/[^\s<>"'`)\]]+/g;
  const PATH_RE = /(?:~|\.{1,2})?\/?[A-Za-z0-9_.@+-]+(?:\/[A-Za-z0-9_.@+-]+)+\/?|[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*\.[A-Za-z][A-Za-z0-9]{0,5}/g;

  // A link or a file path under the pointer, on this row alone.
  function token(rowText, col, row) {
    const cs = chars(rowText);
    const s = cs.join("");
    // Regular expressions work on UTF-16 offsets; map them to code point columns.
    const colAt = (offset) => Array.from(s.slice(0, offset)).length;
    for (const [re, kind] of [[URL_RE, "url"], [PATH_RE, "path"]]) {
      re.lastIndex = 0;
      let m;
      while ((m = re.exec(s))) {
        let text = m[0].replace(/[.,;:!?]+$/, "");
        const from = colAt(m.index);
        const to = from + Array.from(text).length - 1;
        if (col < from || col > to) continue;
        if (kind === "path" && !/\//.test(text) && !/\.[A-Za-z]/.test(text)) continue;
        if (kind === "path" && /^\d+(\.\d+)+$/.test(text)) continue;
        return {
          kind, startRow: row, startCol: from, endRow: row, endCol: to, text,
          label: kind === "url" ? "a link" : "the path " + text,
        };
      }
    }
    return null;
  }

  function block(rows, row, col) {
    if (!Number.isInteger(row) || !Number.isInteger(col) || row < 0 || row >= rows.length || col < 0) return null;
    const here = rows[row];
    if (typeof here !== "string" || blank(here) || rule(here)) return null;
    if (inPromptBox(rows, row)) return null;
    const hereChars = chars(here);
    if (col > lastNonSpace(hereChars)) {
      // Beside the text: the block the row belongs to still counts; the overlay decides by
      // the outline whether the pointer is on it.
    } else {
      const t = token(here, col, row);
      if (t) return t;
    }
    // The head of the block this row belongs to: up over continuation rows.
    let start = row;
    let h = head(rows[start]);
    while (!h && start > 0) {
      const above = rows[start - 1];
      if (blank(above) || rule(above)) break;
      start -= 1;
      h = head(rows[start]);
      if (!h && indentOf(rows[start]) === 0) break;
    }
    if (h) {
      const indent = h.kind === "output" ? 5 : 2;
      // Rows under a step are its output; a pointer on them picks the output alone.
      const end = extent(rows, start, indent);
      if (row > end) return null;
      if (h.kind === "step") {
        let last = end;
        if (last + 1 < rows.length && head(rows[last + 1]) && head(rows[last + 1]).kind === "output")
          last = extent(rows, last + 1, 5);
        if (row > end) return null;
        return {
          kind: "step", startRow: start, startCol: 2, endRow: last, endCol: endColOf(rows, last),
          text: textOf(rows, start, last, 2, 2), label: "Claude's step " + h.name,
        };
      }
      let label = "Claude's reply";
      if (h.kind === "prompt") label = "your message";
      if (h.kind === "output") {
        label = "a step's output";
        for (let r = start - 1; r >= 0 && r >= start - 40; r -= 1) {
          const above = head(rows[r]);
          if (above && above.kind === "step") { label = "the output of " + above.name; break; }
          if (above || blank(rows[r])) break;
        }
      }
      return {
        kind: h.kind, startRow: start, startCol: h.textCol, endRow: end, endCol: endColOf(rows, end),
        text: textOf(rows, start, end, h.textCol, h.kind === "output" ? h.textCol : 2), label,
      };
    }
    // Plain text (a shell's output): the paragraph of rows around the pointer.
    let first = row;
    while (first > 0 && !blank(rows[first - 1]) && !rule(rows[first - 1]) && !head(rows[first - 1])) first -= 1;
    let last = row;
    while (last + 1 < rows.length && !blank(rows[last + 1]) && !rule(rows[last + 1]) && !head(rows[last + 1])) last += 1;
    let left = Infinity;
    for (let r = first; r <= last; r += 1) left = Math.min(left, indentOf(rows[r]));
    const startCol = Math.max(firstNonSpace(chars(rows[first])), 0);
    return {
      kind: "text", startRow: first, startCol, endRow: last, endCol: endColOf(rows, last),
      text: textOf(rows, first, last, startCol, left), label: last > first ? "these lines" : "this line",
    };
  }

  // The text between two ends, the first row from startCol, the last up to endCol inclusive.
  function rangeText(rows, first, startCol, last, endCol) {
    if (![first, startCol, last, endCol].every(Number.isInteger)) return "";
    first = Math.max(first, 0);
    last = Math.min(last, rows.length - 1);
    if (last < first) return "";
    const out = [];
    for (let r = first; r <= last; r += 1) {
      let cs = chars(rows[r]);
      if (r === last) cs = cs.slice(0, Math.max(endCol + 1, 0));
      if (r === first) cs = cs.slice(Math.max(startCol, 0));
      out.push(cs.join("").replace(/[ \u00a0]+$/, ""));
    }
    return out.join("\n");
  }

  const firstWord = (line) => (line.trimStart().split(/\s+/)[0] || "");

  // Makes a selection ready to paste elsewhere: markers and the terminal's margins go, trailing
  // blanks go, and lines the terminal wrapped at `width` are joined again. Code keeps its lines
  // and its own indentation.
  function clean(lines, opts) {
    const width = Number.isInteger(opts.width) && opts.width > 0 ? opts.width : 0;
    const code = opts.kind === "code";
    let ls = lines.map((l) => (typeof l === "string" ? l : "").replace(/\u00a0/g, " ").replace(/\s+$/, ""));
    if (!code) ls = ls.map((l, i) => (i === 0 ? l.replace(/^(?:[⏺●]|\s*⎿)\s+/, "") : l));
    const margins = ls.filter((l) => l.trim()).map((l) => l.length - l.trimStart().length);
    const common = margins.length ? Math.min(...margins) : 0;
    ls = ls.map((l) => l.slice(Math.min(common, l.length - l.trimStart().length)));
    if (code || !width) return ls.join("\n");
    const out = [];
    for (const l of ls) {
      const prev = out.length ? out[out.length - 1] : null;
      const wrapped = prev !== null && prev.trim() && l.trim() &&
        prev.length + 1 + firstWord(l).length > width - 1 && !/^\s*(?:[-*•]|\d+[.)])\s/.test(l);
      if (wrapped) out[out.length - 1] = prev + " " + l.trim();
      else out.push(l);
    }
    return out.join("\n");
  }

  const JOBS = [
    { id: "explain", label: "Explain" },
    { id: "check", label: "Check it" },
    { id: "second", label: "Second opinion" },
    { id: "simpler", label: "Simpler way?" },
    { id: "risks", label: "What could break?" },
  ];
  const MODES = [
    { id: "context", label: "With the chat", short: "with the chat" },
    { id: "fresh", label: "Just this", short: "just this" },
  ];

  function caption(name, mode, job, about) {
    const parts = [name || "A guest"];
    const j = JOBS.find((x) => x.id === job);
    if (j && job !== "ask") parts.push(j.label.toLowerCase());
    const m = MODES.find((x) => x.id === mode);
    if (m) parts.push(m.short);
    let text = parts.join(" · ");
    if (about) text += " · about " + Text.oneLine(about, 60);
    return text;
  }

  // What each ready-made job asks of the guest.
  const TASKS = {
    explain: "Explain what it says and what it means for their work, briefly.",
    check: "Check it: is it right? Point out any mistake and say how to fix it.",
    second: "Give a second opinion on it: would you do the same? Say why or why not.",
    simpler: "Is there a simpler way to do this? Show it if there is.",
    risks: "What could break because of this? Name the real risks only.",
  };

  function task(job, question) {
    const q = Text.str(question).trim();
    if (job === "ask" || !TASKS[job]) return q ? "Their question: " + q : "Say what matters about it.";
    return TASKS[job] + (q ? " Their question: " + q : "");
  }

  const STYLE = "Answer in plain words and keep it short. Use Markdown only for emphasis and code.";

  // The whole prompt of a guest that sees the selection alone.
  function prompt(job, text, project, question) {
    const where = project ? " in the project " + project : "";
    return [
      "Someone working with Claude Code" + where + " picked this text from their terminal:",
      "",
      "<<<",
      Text.str(text),
      ">>>",
      "",
      task(job, question),
      STYLE,
    ].join("\n");
  }

  // What the guest is asked when it sees the conversation as well.
  function instruction(job, question) {
    return "The user picked a piece of the terminal to ask you about. " + task(job, question) + " " + STYLE;
  }

  function forClaude(job, fullName, about, answer, question) {
    const name = fullName || "A guest";
    const what = about ? " about " + about : "";
    const q = Text.str(question).trim();
    return name + " was asked" + what + (q ? " (\"" + Text.oneLine(q, 200) + "\")" : "") + " and said:\n" + Text.str(answer);
  }

  function label(name, mode, job, question) {
    const q = Text.str(question).trim();
    const j = JOBS.find((x) => x.id === job);
    const what = q ? "\u201c" + Text.oneLine(q, 40) + "\u201d" : j ? j.label.toLowerCase() : "";
    return [name || "A guest", what].filter((x) => x).join(" \u00b7 ");
  }

  return { block, rangeText, clean, caption, prompt, instruction, forClaude, label, JOBS, MODES };
})();

const rowsArg = (text) => Json.array(Text.str(text)).map((r) => (typeof r === "string" ? r : ""));

expose("hoverBlock", (rows, row, col) => Hover.block(rowsArg(rows), row, col));
expose("hoverClean", (lines, opts) => {
  const list = Json.array(Text.str(lines));
  const o = Json.object(Text.str(opts));
  return Hover.clean(list, { width: o.width, kind: Text.at(o, "kind") });
});
expose("hoverRangeText", (rows, first, startCol, last, endCol) =>
  Hover.rangeText(rowsArg(rows), first, startCol, last, endCol));
expose("bubbleCaption", (name, mode, job, about) =>
  Hover.caption(Text.str(name), Text.str(mode), Text.str(job), Text.str(about)));
expose("hoverPrompt", (job, text, project, mode, hint, question) =>
  Hover.prompt(Text.str(job), Text.str(text), Text.str(project), Text.str(question)));
expose("hoverInstruction", (job, hint, mode, question) => Hover.instruction(Text.str(job), Text.str(question)));
expose("hoverForClaude", (job, fullName, about, answer, question) =>
  Hover.forClaude(Text.str(job), Text.str(fullName), Text.str(about), Text.str(answer), Text.str(question)));
expose("hoverLabel", (name, mode, job, question) =>
  Hover.label(Text.str(name), Text.str(mode), Text.str(job), Text.str(question)));
