// J. What may be shared or copied: shareSecret sharePathCheck.

const Secrets = (() => {
  const KINDS = [
    [/-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----/, "a private key"],
    [/\bsk-ant-[A-Za-z0-9_-]{20,}/, "an Anthropic key"],
    [/\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_-]{32,}/, "an OpenAI key"],
    [/\bxai-[A-Za-z0-9]{32,}/, "an xAI key"],
    [/\b(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,})/, "a GitHub token"],
    [/\bAKIA[0-9A-Z]{16}\b/, "an AWS key"],
    [/\b[rs]k_(?:live|test)_[A-Za-z0-9]{16,}/, "a Stripe key"],
    [/\bxox[abprs]-[A-Za-z0-9-]{10,}/, "a Slack token"],
    [/\bAIza[0-9A-Za-z_-]{35}\b/, "a Google API key"],
  ];
  // NAME = "literal" where NAME says key, secret, token or password and the literal is long,
  // mixes letters and digits, and is not a reference to somewhere else (process.env.X, ${X}).
  const ASSIGN = /\b([A-Za-z0-9_]*(?:key|secret|token|passw(?:or)?d)[A-Za-z0-9_]*)["']?\s*[:=]\s*["'`]?([A-Za-z0-9_\-\/+=.]{16,})/gi;

  function find(text) {
    for (const [re, kind] of KINDS) if (re.test(text)) return kind;
    for (const m of text.matchAll(ASSIGN)) {
      const value = m[2];
      if (/^(process|os|import|env|self|this|config|settings)\./i.test(value) || value.includes("${")) continue;
      if (!/[0-9]/.test(value) || !/[A-Za-z]/.test(value)) continue;
      const name = m[1].toLowerCase();
      if (/passw/.test(name)) return "a password";
      if (/token/.test(name)) return "a token";
      if (/secret/.test(name)) return "a secret";
      return "an API key";
    }
    return "";
  }

  return { find };
})();

// A check that fails answers "undefined", which the native side reads as "not checked", so a
// text is never shared because the check broke.
expose("shareSecret", (text) => Secrets.find(Text.str(text)), "undefined");

// Whether a project file may be shared or copied: nothing outside the project, no
// environment files, no key files.
function sharePathCheck(relPath) {
  const raw = Text.str(relPath).trim();
  if (!raw) return { ok: false, reason: "No file was named." };
  if (raw.startsWith("/") || raw.startsWith("~") || Paths.normalize(raw).split("/")[0] === "..") {
    return { ok: false, reason: "Only files inside the project can be shared." };
  }
  const parts = Paths.normalize(raw).split("/");
  const name = parts[parts.length - 1];
  if (/^\.env(\..+)?$/.test(name) && !/^\.env\.(example|sample|template|dist)$/.test(name) || /\.env$/.test(name)) {
    return { ok: false, reason: "Environment files hold secrets, so they aren't shared." };
  }
  if (parts.slice(0, -1).some((d) => /^(keys|secrets|\.ssh|\.aws|\.gnupg|credentials)$/i.test(d)) ||
      /\.(pem|key|p12|pfx|keystore|jks)$/i.test(name) || /^(id_rsa|id_ed25519|id_ecdsa|id_dsa)/.test(name) ||
      /^(\.netrc|\.npmrc|\.pypirc|credentials(\.json)?)$/i.test(name)) {
    return { ok: false, reason: "Key and credential files aren't shared." };
  }
  return { ok: true, reason: "" };
}
expose("sharePathCheck", sharePathCheck, JSON.stringify({ ok: false, reason: "That file can't be shared." }));

// What goes along with a guest's prompt, and the words of sharing: the lines of a file or a
// snippet that may go, the block a guest's next prompt carries, the chat's share lines, the
// questions and lists of the approvals, and the git diff a guest asked for.
const Share = (() => {
  const MAX_LINES = 400;          // a file or a snippet is cut here
  const MAX_CHARS = 60000;        // and here, whichever comes first
  const MAX_DIFF_LINES = 1000;    // a diff is cut here
  const FRESH_TURNS = 6;          // a part rides along with prompts for this many of the user's messages

  function int(v) {
    return typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) : null;
  }

  // "10-80", "10–80", "10:80", "lines 10 to 80" or one line "42" → {from, to}; null otherwise.
  function range(text) {
    const m = Text.str(text).trim().match(/^(?:lines?\s+)?(\d{1,9})(?:\s*(?:-|–|—|:|\.\.|to)\s*(\d{1,9}))?$/i);
    if (!m) return null;
    const from = Number(m[1]);
    const to = m[2] === undefined ? from : Number(m[2]);
    if (from < 1 || to < from) return null;
    return { from, to };
  }

  // Lines first..last of the text (1-based), at most MAX_LINES of them and MAX_CHARS characters;
  // cut is the last line kept when something was left out.
  function take(lines, first, last) {
    const out = [];
    let chars = 0;
    let line = first;
    for (; line <= last && line <= lines.length; line += 1) {
      const next = lines[line - 1];
      if (out.length >= MAX_LINES || (out.length > 0 && chars + next.length + 1 > MAX_CHARS)) break;
      out.push(next);
      chars += next.length + 1;
    }
    const to = first + out.length - 1;
    const whole = Math.min(last, lines.length);
    const r = { from: first, to: Math.max(to, first), text: out.join("\n") };
    if (to < whole) r.cut = to;
    return r;
  }

  function cut(fileText, rangeText) {
    const lines = Text.str(fileText).split("\n");
    if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();  // a final line feed ends the last line
    const r = Json.parse(Text.str(rangeText), null);
    if (Json.isObject(r) && int(r.from) !== null && int(r.to) !== null) return take(lines, int(r.from), int(r.to));
    return take(lines, 1, lines.length);
  }

  function cutText(text) {
    const t = Text.str(text);
    const r = take(t.split("\n"), 1, Infinity);
    return r.cut === undefined ? { text: t } : { text: r.text, cut: r.cut };
  }

  // A path as people read it in a sentence: its last name ("src/checkout.ts" → "checkout.ts").
  function short(title) {
    return Text.str(title).replace(/(?:[^\s,()]*\/)+([^\s,()\/]+)/g, "$1");
  }

  function joinAnd(list) {
    if (list.length <= 1) return list.join("");
    return list.slice(0, -1).join(", ") + " and " + list[list.length - 1];
  }

  function rangeOf(p) {
    return int(p.from) !== null && int(p.to_line) !== null ? p.from + "–" + p.to_line : "";
  }

  // A part's title with its path whole: "src/checkout.ts (lines 10–80)", "the git diff", "a snippet".
  function title(p) {
    if (typeof p.title === "string" && p.title) return p.title;
    if (typeof p.path === "string" && p.path) return p.path + (rangeOf(p) ? " (lines " + rangeOf(p) + ")" : "");
    if (p.kind === "diff") return "a diff";
    return "a snippet";
  }

  function receiver(to) {
    const t = Text.str(to).trim();
    return t === "room" || !t ? "the room" : Mentions.name(t);
  }

  // The room name of a guest as the guest layer writes it: "grok:grok-4.7" → "grok"; a Claude
  // model id stays whole.
  function roomName(guest) {
    const g = Text.str(guest).trim();
    const head = g.split(":")[0];
    const id = head === "codex" ? "chatgpt" : head;
    return Guests.PROVIDERS.some((p) => p.id === id && p.api) ? id : g;
  }

  function parts(json) {
    return Json.array(Text.str(json)).filter((p) => Json.isObject(p) && typeof p.text === "string");
  }

  // The parts that go along with the guest's next prompt: addressed to it or to the room,
  // shared within the last FRESH_TURNS messages of the user, and after the guest last left.
  function block(sharesJson, guest, eventsJson, turnText) {
    const who = roomName(guest);
    const turn = Number(Text.str(turnText)) || 0;
    let left = -Infinity;
    for (const e of Json.array(Text.str(eventsJson))) {
      if (!Json.isObject(e) || typeof e.at !== "number") continue;
      if (e.kind === "clear" || (e.kind === "leave" && e.who === who)) left = Math.max(left, e.at);
    }
    const going = parts(sharesJson).filter((p) =>
      (p.to === who || p.to === "room") && turn - (int(p.turn) || 0) < FRESH_TURNS && (typeof p.at !== "number" || p.at > left));
    const shared = going.filter((p) => p.kind !== "declined");
    const declined = going.filter((p) => p.kind === "declined");
    const out = [];
    if (shared.length) {
      const pieces = shared.map((p) => {
        const what = typeof p.path === "string" && p.path ? p.path + (rangeOf(p) ? " lines " + rangeOf(p) : "") : title(p);
        const by = p.by === "claude" ? "Claude" : "the user";
        const note = typeof p.note === "string" && p.note.trim() ? " — " + p.note.trim() : "";
        const cutNote = int(p.cut) !== null ? "\n(cut at line " + int(p.cut) + ")" : "";
        return "Shared by " + by + ": " + what + note + "\n" + p.text + cutNote;
      });
      out.push("<shared>\n" + pieces.join("\n\n") + "\n</shared>");
    }
    for (const d of declined) out.push("The user chose not to share " + short(title(d)) + " with you.");
    return out.join("\n\n");
  }

  function groupLine(json) {
    const list = parts(json);
    if (!list.length) return "";
    const by = list[0].by === "claude" ? "Claude" : "You";
    const what = list.map((p) => {
      if (typeof p.path === "string" && p.path) return Paths.base(p.path) + (rangeOf(p) ? " (lines " + rangeOf(p) + ")" : "");
      return short(title(p));
    });
    return by + " shared " + joinAnd(what) + " with " + receiver(list[0].to);
  }

  function label(json) {
    const p = Json.object(Text.str(json));
    if (typeof p.path === "string" && p.path) return p.path + (rangeOf(p) ? " (lines " + rangeOf(p) + ")" : "");
    return title(p);
  }

  function said(json) {
    const p = Json.object(Text.str(json));
    const who = receiver(p.to);
    const goes = p.to === "room" ? "every guest in the room sees it with their next question" : who + " sees it with its next question";
    return "Shared " + short(title(p)) + " with " + who + ": " + goes + ".";
  }

  // "title — 71 lines", "title — 48 lines (left out: .env)", "title — can't share: reason".
  function listText(json) {
    return Json.array(Text.str(json)).filter(Json.isObject).map((item) => {
      const n = int(item.lines);
      const note = typeof item.note === "string" ? item.note : "";
      let t = Text.at(item, "title");
      if (n !== null) t = t.replace(/\s+\(lines? [^)]*\)$/, "");
      let rest = n !== null ? n + (n === 1 ? " line" : " lines") : "";
      if (note) rest = rest ? rest + " (" + note + ")" : note;
      return rest ? t + " — " + rest : t;
    }).join("\n");
  }

  function titles(json) {
    return Json.array(Text.str(json)).filter((t) => typeof t === "string" && t).map(short);
  }

  function needsQuestion(who, json) {
    return Mentions.name(who) + " wants to see " + joinAnd(titles(json)) + ". Share?";
  }

  function claudeQuestion(to, json) {
    return "Claude wants to share " + joinAnd(titles(json)) + " with " + receiver(to) + ". Share?";
  }

  // The git command of a diff need, as a program and its arguments; the words come from the
  // need unchanged and are vetted by the caller before anything runs.
  function diffCommand(json) {
    const n = Json.object(Text.str(json));
    const args = Array.isArray(n.args) ? n.args.filter((a) => typeof a === "string") : [];
    return ["git", "diff", ...args];
  }

  // The files of a diff that may go, cut at MAX_DIFF_LINES; files the path rule keeps private
  // are left out by name.
  function filterDiff(diff) {
    const text = Text.str(diff);
    const sections = text.split(/^(?=diff --git )/m);
    const kept = [];
    const left = [];
    for (const s of sections) {
      const m = s.match(/^diff --git a\/(\S+) b\/(\S+)/);
      if (m) {
        if (sharePathCheck(m[2]).ok !== true) {
          left.push(m[2]);
          continue;
        }
      }
      kept.push(s);
    }
    const lines = kept.join("").split("\n");
    if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
    const r = { text: lines.slice(0, MAX_DIFF_LINES).join("\n"), left };
    if (lines.length > MAX_DIFF_LINES) r.cut = MAX_DIFF_LINES;
    return r;
  }

  return { range, cut, cutText, block, groupLine, label, title, said, listText, needsQuestion, claudeQuestion, diffCommand, filterDiff };
})();

expose("shareLines", (text) => {
  const r = Share.range(text);
  return r ? JSON.stringify(r) : "null";
}, "null");
expose("shareCut", (fileText, range) => Share.cut(fileText, range), "");
expose("shareCutText", (text) => Share.cutText(text), "");
expose("sharesBlockFor", (shares, guest, events, turn) => Share.block(shares, guest, events, turn));
expose("shareGroupLine", (parts) => Share.groupLine(parts));
expose("shareLabel", (part) => Share.label(part));
expose("shareTitle", (part) => Share.title(Json.object(Text.str(part))));
expose("shareSaid", (part) => Share.said(part));
expose("shareListText", (items) => Share.listText(items));
expose("needsQuestion", (who, titles) => Share.needsQuestion(who, titles));
expose("claudeShareQuestion", (to, titles) => Share.claudeQuestion(to, titles));
expose("diffCommand", (need) => Share.diffCommand(need), "[]");
expose("filterDiff", (diff) => Share.filterDiff(diff), "");
