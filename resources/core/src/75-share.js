// J. What may be shared or copied: shareSecret sharePathCheck.

const Secrets = (() => {
  // Secrets by their own shape, wherever they stand.
  const SHAPES = [
    [/-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----[\s\S]*?(?:-----END (?:[A-Z0-9]+ )*PRIVATE KEY-----|$)/g, "a private key"],
    [/\bsk-ant-[A-Za-z0-9_-]{20,}/g, "an Anthropic key"],
    [/\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_-]{32,}/g, "an OpenAI key"],
    [/\bxai-[A-Za-z0-9]{32,}/g, "an xAI key"],
    [/\b(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,})/g, "a GitHub token"],
    [/\bAKIA[0-9A-Z]{16}\b/g, "an AWS key"],
    [/\b[rs]k_(?:live|test)_[A-Za-z0-9]{16,}/g, "a Stripe key"],
    [/\bxox[abprs]-[A-Za-z0-9-]{10,}/g, "a Slack token"],
    [/\bAIza[0-9A-Za-z_-]{35}\b/g, "a Google API key"],
    [/\bglpat-[A-Za-z0-9_-]{20,}/g, "a GitLab token"],
  ];
  // A user name and password in a web address: scheme://user:password@host. The password is
  // what is secret.
  const URL_LOGIN = /\b[A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s:@\/?#'"`]+:([^\s@\/?#'"`]+)@/g;
  // What a name says it holds: key, secret, token or password.
  const NAME = "([A-Za-z0-9_.-]*?(?:key|secret|token|passw(?:or)?d|pwd|passphrase)[A-Za-z0-9_]*)";
  // NAME = "literal" (also NAME: 'literal', "name": "literal"); never NAME == "literal".
  const QUOTED = new RegExp("\\b" + NAME + "[\"']?\\s*(?::|:=|=(?!=))\\s*([\"'`])([^\"'`\\n]*)\\2", "gi");
  // NAME=literal without quotes, as environment files, shell lines and web addresses' queries
  // write it (no blank before "="; also after a diff's "+" or "-" and as a "--name=" option), or
  // NAME: literal as settings files do. Code's "password = user_input" is a variable, not a secret.
  const BARE = new RegExp("(?:^|[\\s?&;,(+-])(?:export[ \\t]+)?" + NAME + "(?:=(?!=)|:[ \\t]+)([^\\s#'\"`()\\[\\]{};,&]+)(?=$|[\\s;,&#)])", "gim");
  const PLACEHOLDER = /^(?:x+|\*+|\.+|-+|<[^>]*>|\{\{.*\}\}|null|none|nil|true|false|undefined|password|secret|changeme|your[_-].*|example.*|placeholder|redacted)$/i;

  function kindOfName(name) {
    const n = name.toLowerCase();
    if (/passw|pwd|passphrase/.test(n)) return "a password";
    if (/token/.test(n)) return "a token";
    if (/secret/.test(n)) return "a secret";
    return "an API key";
  }

  // Whether an assigned value is a secret written out, rather than a reference to one
  // (process.env.X, ${X}, $X, settings.key) or a placeholder. A password counts from 6
  // characters; a key, token or secret from 16 with letters and digits mixed.
  function written(name, value) {
    const v = value.trim();
    if (!v || PLACEHOLDER.test(v)) return false;
    if (/^\$|\$\{|^%\(|^(?:process|os|import|env|self|this|config|settings)\./i.test(v)) return false;
    if (/^[A-Za-z_$][A-Za-z0-9_$]*(?:\.[A-Za-z_$][A-Za-z0-9_$]*)+$/.test(v) && !/passw|pwd|passphrase/i.test(name)) return false;
    if (kindOfName(name) === "a password") return v.length >= 6 && !/^(.)\1*$/.test(v);
    return v.length >= 16 && /[0-9]/.test(v) && /[A-Za-z]/.test(v);
  }

  // Every secret of the text: {start, end, kind}, start to end being what to take out; in the
  // order of the rules, then of the text.
  function hits(text) {
    const out = [];
    for (const [re, kind] of SHAPES) {
      re.lastIndex = 0;
      for (const m of text.matchAll(re)) out.push({ start: m.index, end: m.index + m[0].length, kind });
    }
    for (const m of text.matchAll(URL_LOGIN)) {
      const pass = m[1];
      if (/^\$|\$\{|^%\(|^<.*>$|^\*+$/.test(pass)) continue;
      const end = m.index + m[0].length - 1;
      out.push({ start: end - pass.length, end, kind: "a password in a web address" });
    }
    for (const re of [QUOTED, BARE]) {
      for (const m of text.matchAll(re)) {
        const value = re === QUOTED ? m[3] : m[2];
        if (!written(m[1], value)) continue;
        const end = m.index + m[0].length - (re === QUOTED ? 1 : 0);
        out.push({ start: end - value.length, end, kind: kindOfName(m[1]) });
      }
    }
    return out;
  }

  function find(text) {
    const all = hits(text);
    return all.length ? all[0].kind : "";
  }

  // The text with every secret replaced by "[secret removed]", and the kinds taken out.
  function scrub(text) {
    const all = hits(text).sort((a, b) => a.start - b.start || b.end - a.end);
    let out = "";
    let at = 0;
    const kinds = [];
    for (const h of all) {
      if (h.end <= at) continue;
      out += text.slice(at, Math.max(at, h.start)) + "[secret removed]";
      at = h.end;
      if (!kinds.includes(h.kind)) kinds.push(h.kind);
    }
    return { text: out + text.slice(at), removed: kinds };
  }

  return { find, scrub, hits };
})();

// A check that fails answers "undefined", which the native side reads as "not checked", so a
// text is never shared because the check broke.
expose("shareSecret", (text) => Secrets.find(Text.str(text)), "undefined");
// Everything that goes to a guest passes here: what it was told of the conversation may hold
// what Claude read out of a project's files.
expose("secretScrub", (text) => Secrets.scrub(Text.str(text)), "");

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
  if (/^\.env(\..+)?$/i.test(name) && !/^\.env\.(example|sample|template|dist)$/i.test(name) || /\.env$/i.test(name)) {
    return { ok: false, reason: "Environment files hold secrets, so they aren't shared." };
  }
  if (parts.slice(0, -1).some((d) => /^(keys|secrets|\.ssh|\.aws|\.gnupg|credentials)$/i.test(d)) ||
      /\.(pem|key|p12|pfx|keystore|jks|ppk)$/i.test(name) || /^(id_rsa|id_ed25519|id_ecdsa|id_dsa)/i.test(name) ||
      /^(\.netrc|_netrc|\.npmrc|\.pypirc|\.pgpass|\.git-credentials|\.my\.cnf|credentials(\.json)?)$/i.test(name)) {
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

  // "title — 71 lines", "title — 48 lines (left out: .env)", "title — can't share: reason", a
  // diff's files under it.
  function listText(json) {
    return Json.array(Text.str(json)).filter(Json.isObject).map((item) => {
      const n = int(item.lines);
      const note = typeof item.note === "string" ? item.note : "";
      let t = Text.at(item, "title");
      if (n !== null) t = t.replace(/\s+\(lines? [^)]*\)$/, "");
      let rest = n !== null ? n + (n === 1 ? " line" : " lines") : "";
      if (note) rest = rest ? rest + " (" + note + ")" : note;
      // A diff names every file whose changes go, one a line under it.
      const files = Array.isArray(item.files) ? item.files.filter((f) => typeof f === "string" && f) : [];
      return (rest ? t + " — " + rest : t) + files.map((f) => "\n  · " + f).join("");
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

  // A path as git writes it in a diff, at the start of `s`: as is up to `stop` (or the end), or
  // in double quotes with C escapes, octal ones for the bytes of a non-ASCII name. {path, rest};
  // null when the quotes never close.
  function gitPath(s, stop) {
    if (s.charAt(0) !== '"') {
      const at = stop === undefined ? -1 : s.indexOf(stop);
      return at < 0 ? { path: s, rest: "" } : { path: s.slice(0, at), rest: s.slice(at) };
    }
    const bytes = [];
    const simple = { a: 7, b: 8, t: 9, n: 10, v: 11, f: 12, r: 13, '"': 34, "\\": 92 };
    for (let i = 1; i < s.length; i += 1) {
      const c = s.charAt(i);
      if (c === '"') return { path: utf8(bytes), rest: s.slice(i + 1) };
      if (c !== "\\") {
        const code = s.charCodeAt(i);
        if (code < 0x80) {
          bytes.push(code);
          continue;
        }
        let encoded = "%3F";
        try {
          encoded = encodeURIComponent(c);
        } catch (e) {
          // half of a surrogate pair: a stand-in byte; the name is still checked
        }
        for (const b of encoded.match(/%[0-9A-F]{2}/g) || []) bytes.push(parseInt(b.slice(1), 16));
        continue;
      }
      const next = s.charAt(i + 1);
      const octal = s.slice(i + 1, i + 4);
      if (/^[0-7]{3}$/.test(octal)) {
        bytes.push(parseInt(octal, 8) & 0xff);
        i += 3;
      } else if (Object.prototype.hasOwnProperty.call(simple, next)) {
        bytes.push(simple[next]);
        i += 1;
      } else {
        bytes.push(92);
      }
    }
    return null;
  }

  function utf8(bytes) {
    const escaped = bytes.map((b) => "%" + (b < 16 ? "0" : "") + b.toString(16)).join("");
    try {
      return decodeURIComponent(escaped);
    } catch (e) {
      return String.fromCharCode(...bytes);  // not UTF-8: its bytes as letters, still a name to check
    }
  }

  function unprefixed(path, prefix) {
    return path.startsWith(prefix) ? path.slice(prefix.length) : path;
  }

  // Every name one file's section of a diff gives: the header's two paths (each way of reading
  // an unquoted header with spaces in it), the renamed or copied names and the ---/+++ lines
  // before the first hunk. `shown` is the name to list it by; `readable` is false when no
  // name could be read at all.
  function sectionNames(section) {
    const lines = section.split("\n");
    const names = new Set();
    let shown = "";
    let headerNames = [];
    const head = lines[0];
    const add = (p) => {
      if (p && p !== "/dev/null") names.add(p);
    };
    const git = head.match(/^diff --git (.*)$/);
    const combined = head.match(/^diff --(?:cc|combined) (.*)$/);
    if (git) {
      const rest = git[1];
      if (rest.charAt(0) === '"' || rest.includes(' "')) {
        const first = rest.charAt(0) === '"' ? gitPath(rest) : gitPath(rest, ' "');
        const second = first && first.rest.charAt(0) === " " ? gitPath(first.rest.slice(1)) : null;
        if (first) headerNames.push(unprefixed(first.path, "a/"));
        if (second) headerNames.push(unprefixed(second.path, "b/"));
      } else {
        // "a/<old> b/<new>" with no quotes: every " b/" (or, without prefixes, every space)
        // could be where the new name begins, so every reading is checked.
        const splits = [];
        for (let i = rest.indexOf(" b/"); i >= 0; i = rest.indexOf(" b/", i + 1)) splits.push([i, 3]);
        if (!splits.length) for (let i = rest.indexOf(" "); i >= 0; i = rest.indexOf(" ", i + 1)) splits.push([i, 1]);
        for (const [i, skip] of splits) headerNames.push(unprefixed(rest.slice(0, i), "a/"), rest.slice(i + skip));
        const half = (rest.length - 5) / 2;
        if (Number.isInteger(half) && rest === "a/" + rest.slice(2, 2 + half) + " b/" + rest.slice(2, 2 + half)) {
          shown = rest.slice(2, 2 + half);
        }
      }
    } else if (combined) {
      const p = gitPath(combined[1]);
      if (p) headerNames.push(p.path);
    }
    headerNames.forEach(add);
    if (!shown && headerNames.length) shown = headerNames[headerNames.length - 1];
    for (const line of lines.slice(1)) {
      if (line.startsWith("@@")) break;
      const m = line.match(/^(rename from|rename to|copy from|copy to|--- |\+\+\+ )(?: )?(.*)$/);
      if (!m) continue;
      const p = gitPath(m[2], m[2].charAt(0) === '"' ? undefined : "\t");
      if (!p || p.path === "/dev/null") continue;
      const name = m[1] === "--- " ? unprefixed(p.path, "a/") : m[1] === "+++ " ? unprefixed(p.path, "b/") : p.path;
      add(name);
      if (m[1] === "+++ " || m[1] === "rename to" || m[1] === "copy to") shown = name;
    }
    return { names: [...names], shown: shown || [...names][0] || "", readable: names.size > 0 };
  }

  // The files of a diff that may go, cut at MAX_DIFF_LINES. A file is left out by name when the
  // path rule keeps it private (any of its names), when its name can't be read, or when it holds
  // a private key; a line that holds another secret is left out and counted. `files` are the
  // files whose changes go.
  function filterDiff(diff) {
    const text = Text.str(diff);
    const sections = text.split(/^(?=diff --(?:git|cc|combined) )/m);
    const kept = [];  // {text, file}
    const left = [];
    for (const s of sections) {
      if (!/^diff --(?:git|cc|combined) /.test(s)) {
        if (s.trim()) kept.push({ text: s, file: "" });
        continue;
      }
      const { names, shown, readable } = sectionNames(s);
      if (!readable) {
        left.push("a file whose name couldn't be read");
        continue;
      }
      if (names.some((n) => sharePathCheck(n).ok !== true)) {
        left.push(shown);
        continue;
      }
      const found = Secrets.hits(s);
      if (found.some((h) => h.kind === "a private key")) {
        left.push(shown + " (a private key)");
        continue;
      }
      if (!found.length) {
        kept.push({ text: s, file: shown });
        continue;
      }
      const out = [];
      const kinds = [];
      let dropped = 0;
      for (const line of s.split("\n")) {
        const h = Secrets.hits(line);
        if (!h.length) {
          out.push(line);
          continue;
        }
        dropped += 1;
        for (const one of h) if (!kinds.includes(one.kind)) kinds.push(one.kind);
      }
      if (dropped) left.push(shown + ": " + dropped + (dropped === 1 ? " line" : " lines") + " with " + joinAnd(kinds));
      kept.push({ text: out.join("\n"), file: shown });
    }
    // The files listed are those whose changes begin within the lines that go.
    const files = [];
    let line = 0;
    for (const k of kept) {
      if (k.file && line < MAX_DIFF_LINES) files.push(k.file);
      line += k.text.split("\n").length - 1;
    }
    const lines = kept.map((k) => k.text).join("").split("\n");
    if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
    const r = { text: lines.slice(0, MAX_DIFF_LINES).join("\n"), left, files };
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
