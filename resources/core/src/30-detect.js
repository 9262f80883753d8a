// Detectors: what Claude says and shows turned into candidates for the bar, and web addresses
// normalised for dedupe.

// Web addresses: normalising for dedupe and shortening for labels.
const Urls = (() => {
  const LOCAL = /^(localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]|[a-z0-9-]+\.localhost)$/i;

  function parse(u) {
    const m = /^(https?):\/\/([^\/?#:]+|\[[^\]]+\])(?::(\d+))?([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(u);
    if (!m) return null;
    return { scheme: m[1].toLowerCase(), host: m[2].toLowerCase(), port: m[3] || "", path: m[4] || "", query: m[5] || "" };
  }

  // Scheme and host lower-cased, default port, trailing "/" and fragment dropped; 0.0.0.0
  // (a server listening on every address) becomes localhost, which a browser can open.
  function normalize(u) {
    const p = parse(u);
    if (!p) return "";
    const host = p.host === "0.0.0.0" || p.host === "[::]" ? "localhost" : p.host;
    const port = (p.scheme === "http" && p.port === "80") || (p.scheme === "https" && p.port === "443") ? "" : p.port;
    const path = p.path.replace(/\/+$/, "");
    return p.scheme + "://" + host + (port ? ":" + port : "") + path + p.query;
  }

  function isLocal(u) {
    const p = parse(u);
    return !!p && LOCAL.test(p.host);
  }

  function short(u) {
    const p = parse(u);
    if (!p) return Text.oneLine(u, 40);
    const host = p.host === "0.0.0.0" ? "localhost" : p.host.replace(/^www\./, "");
    const path = p.path.replace(/\/+$/, "");
    return Text.oneLine(host + (p.port ? ":" + p.port : "") + (path.length > 1 ? path : ""), 40);
  }

  return { normalize, isLocal, short };
})();

// Turn what Claude says and shows into candidates {key, kind, target, action, label}. `key`
// is what makes two sightings the same item: the action type plus the normalised target.
const Detect = (() => {
  const CLI = new Set(("npm npx pnpm yarn bun bunx node deno python python3 pip pip3 pipx uv poetry pytest " +
    "cargo rustc rustup go make cmake ninja docker docker-compose podman kubectl helm git gh vercel netlify " +
    "supabase stripe flyctl fly firebase aws gcloud az terraform brew apt sudo bundle rails rake mix php " +
    "composer dotnet java mvn gradle ./gradlew sh bash zsh curl wget xdg-open code claude tarvish " +
    "prisma drizzle-kit next vite jest vitest playwright tsc eslint prettier ruff black mypy django-admin " +
    "flask uvicorn gunicorn redis-server psql mysql sqlite3 ssh scp rsync tmux").split(" "));
  const LOCKS = /(^|\/)(package-lock\.json|yarn\.lock|pnpm-lock\.yaml|bun\.lockb?|Cargo\.lock|poetry\.lock|Gemfile\.lock|composer\.lock|uv\.lock|go\.sum)$/;
  const SKIP_DIRS = /(^|\/)(node_modules|\.git|\.venv|venv|__pycache__|dist|build|target|\.next)\//;
  const URL_RE = /\bhttps?:\/\/[^\s<>"'`]+/gi;
  const ENV_RE = /\b[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+\b/g;
  const ENV_WORDS = /\b(add|set|setting|missing|need|needs|needed|provide|export|required|requires|configure|put|paste|define|supply)\b/i;

  function urlCandidates(text, localOnly) {
    const out = [];
    for (const m of String(text).matchAll(URL_RE)) {
      let u = m[0];
      // Sentence punctuation and unbalanced closing brackets are not part of the address.
      for (;;) {
        const last = u[u.length - 1];
        if (".,;:!?*_".includes(last)) u = u.slice(0, -1);
        else if (last === ")" && (u.match(/\(/g) || []).length < (u.match(/\)/g) || []).length) u = u.slice(0, -1);
        else if ((last === "]" || last === "}") && !u.includes(last === "]" ? "[" : "{")) u = u.slice(0, -1);
        else break;
      }
      const norm = Urls.normalize(u);
      if (!norm) continue;
      const local = Urls.isLocal(u);
      if (localOnly && !local) continue;
      const open = local ? Urls.normalize(u.replace("://0.0.0.0", "://localhost")) : u;
      out.push({ key: "openUrl " + norm, kind: local ? "preview" : "url", target: open, action: Act.openUrl(open), label: "Open " + Urls.short(u) });
    }
    return out;
  }

  // Where a path named in a session lies: {abs, exists, isDir} from the native side, cached
  // per turn; none where nobody answers (the activity context, tests without a resolver).
  function resolved(t, p) {
    const key = t.turn + "|" + p;
    if (t.pathCache.has(key)) return t.pathCache.get(key);
    const v = Json.parse(Host.resolvePath(t.id, p), null);
    const answer = Json.isObject(v) && typeof v.abs === "string" ? v : null;
    if (t.pathCache.size > 200) t.pathCache.clear();
    t.pathCache.set(key, answer);
    return answer;
  }

  function fileCandidate(t, p, mustExist) {
    const clean = p.replace(/:\d+(?::\d+)?$/, "");
    if (!clean || clean.includes("://") || SKIP_DIRS.test(clean) || LOCKS.test(clean)) return null;
    const r = resolved(t, clean);
    let abs = clean;
    if (r) {
      if (!r.exists || r.isDir) return null;
      abs = r.abs;
    } else if (mustExist || !clean.startsWith("/")) {
      return null;
    }
    if (SKIP_DIRS.test(abs) || LOCKS.test(abs)) return null;
    return { key: "openFile " + abs, kind: "file", target: abs, action: Act.openFile(abs), label: "Open " + Paths.base(abs) };
  }

  // Paths named in Claude's reply: in backticks, or bare with a folder part and an extension.
  function fileCandidates(t, text) {
    const out = [];
    const seen = new Set();
    const consider = (found) => {
      const p = found.replace(/[.,:;]+$/, "");
      if (seen.has(p) || !/\.[A-Za-z][A-Za-z0-9]{0,7}(:\d+)*$/.test(p) || /^\d+(\.\d+)+$/.test(p)) return;
      seen.add(p);
      const c = fileCandidate(t, p, true);
      if (c) out.push(c);
    };
    for (const m of String(text).matchAll(/`([^`\s]+)`/g)) consider(m[1]);
    for (const m of String(text).matchAll(/(?:^|[\s("'\[])((?:~|\.{1,2})?\/?(?:[\w.@+-]+\/)+[\w.@+-]+)(?=$|[\s)"',;!?\]]|[.:](?:\s|$))/gm)) {
      consider(m[1]);
    }
    return out;
  }

  function looksLikeCommand(span) {
    const s = span.trim().replace(/^\$\s+/, "");
    if (!s || s.length > 200 || /[\n\r]/.test(s)) return "";
    const first = s.split(/\s+/)[0];
    if (CLI.has(first)) return s;
    if (first.startsWith("./") && first.length > 2) return s;
    return "";
  }

  // Commands Claude tells the user to run: a backticked command after "run", "try", "start it
  // with"..., or a one-line shell block. Commands Claude just ran itself are not offered.
  function commandCandidates(t, text) {
    const out = [];
    const add = (cmd) => {
      const c = Text.oneLine(cmd);
      if (!c || t.ranCommands.includes(c) || out.some((o) => o.target === c)) return;
      out.push({ key: "runCommand " + c, kind: "command", target: c, action: Act.runCommand(c, "newTerminal"), label: "Run " + Text.oneLine(c, 40), review: true });
    };
    const s = String(text);
    for (const m of s.matchAll(/(^|[^`])`([^`\n]+)`(?!`)/g)) {
      const before = s.slice(Math.max(0, m.index - 60), m.index + m[1].length);
      if (!/\b(run|running|execute|type|try|start(?:ing)?(?:\s+it)?(?:\s+(?:with|by))?|launch|use|using|via|with|then)\b[^.`\n]*$/i.test(before)) continue;
      const cmd = looksLikeCommand(m[2]);
      if (cmd) add(cmd);
    }
    for (const m of s.matchAll(/```(?:bash|sh|shell|zsh|console|terminal)?[ \t]*\n([^\n`]+)\n```/g)) {
      const cmd = looksLikeCommand(m[1]);
      if (cmd) add(cmd);
    }
    return out;
  }

  // Environment keys asked for: an UPPER_SNAKE name with KEY, TOKEN, SECRET, URL, PASSWORD
  // or DSN in it, in a sentence that asks to add, set or provide it (or says it is missing).
  function envCandidates(text) {
    const out = [];
    for (const sentence of String(text).split(/(?<=[.!?])\s+|\n/)) {
      if (!ENV_WORDS.test(sentence)) continue;
      for (const m of sentence.matchAll(ENV_RE)) {
        const name = m[0];
        if (!/(KEY|TOKEN|SECRET|URL|PASSWORD|DSN)/.test(name) || out.some((o) => o.target === name)) continue;
        out.push({ key: "envValue " + name, kind: "env", target: name, action: Act.envValue(name), label: "Add " + name });
      }
    }
    return out;
  }

  // A tool call refused by Claude Code's permission rules (not by the user's own "No").
  function deniedCandidate(text, command) {
    const s = String(text);
    let cmd = "";
    const m = /Permission to use Bash with command ([\s\S]+?) has been denied/.exec(s);
    if (m) cmd = m[1];
    else if (/requested permissions? to use Bash/i.test(s) || /permission.*denied/i.test(s)) cmd = command || "";
    cmd = Text.oneLine(cmd);
    if (!cmd) return null;
    const rule = "Bash(" + cmd + ")";
    return { key: "allowCommand " + rule, kind: "denied", target: rule, action: Act.allowCommand(rule), label: "Allow " + Text.oneLine(cmd, 40) };
  }

  // A reply that ends with a question and two or three short listed options.
  function questionCandidate(text) {
    const lines = String(text).trim().split("\n").map((l) => l.trim()).filter((l) => l);
    if (lines.length < 3) return null;
    const options = [];
    let i = lines.length - 1;
    let question = "";
    if (/\?$/.test(lines[i]) && !/^([-*•]|\d+[.)]|[a-c][.)])\s+/.test(lines[i])) {
      question = lines[i];
      i -= 1;
    }
    while (i >= 0) {
      const m = /^(?:[-*•]|\d+[.)]|[a-cA-C][.)])\s+(.+)$/.exec(lines[i]);
      if (!m) break;
      options.unshift(m[1].replace(/\*\*/g, "").trim());
      i -= 1;
    }
    if (!question && i >= 0 && /\?\s*:?$/.test(lines[i])) question = lines[i].replace(/:$/, "");
    if (!question || options.length < 2 || options.length > 3 || options.some((o) => o.length > 60)) return null;
    return { key: "answer " + hash(question + "|" + options.join("|")), kind: "answer", question: Text.oneLine(question, 140), options };
  }

  const MISSING_RE = /\b(missing|not set|not defined|is required|must be set|undefined|no value)\b/i;

  // Whether any line of the text may give an output candidate: it needs a web address or a
  // "missing" word. The test holds for a line whenever it holds for a text around it, and a
  // match never spans a line break. The native side reads long output with the same pattern
  // (outputPattern) and hands over, of a long stretch of lines that match nothing, only its
  // first line and its end.
  const OFFER_RE = new RegExp("https?:\\/\\/|" + MISSING_RE.source, "i");
  function mayOfferOutput(text) {
    return OFFER_RE.test(text);
  }

  // Lines of plain shell output: local servers and missing keys.
  function outputCandidates(line) {
    const out = urlCandidates(line, true);
    if (MISSING_RE.test(line)) {
      for (const m of line.matchAll(ENV_RE)) {
        const name = m[0];
        if (/(KEY|TOKEN|SECRET|URL|PASSWORD|DSN)/.test(name) && !out.some((o) => o.target === name)) {
          out.push({ key: "envValue " + name, kind: "env", target: name, action: Act.envValue(name), label: "Add " + name });
        }
      }
    }
    return out;
  }

  // Everything a reply of Claude's offers.
  function reply(t, text) {
    return [].concat(urlCandidates(text, false), fileCandidates(t, text), commandCandidates(t, text), envCandidates(text));
  }

  return { urlCandidates, fileCandidate, fileCandidates, commandCandidates, envCandidates, deniedCandidate, questionCandidate, outputCandidates, mayOfferOutput, offerPattern: OFFER_RE.source, reply, resolved };
})();
