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

expose("shareSecret", (text) => Secrets.find(Text.str(text)));

// Whether a project file may be shared or copied: nothing outside the project, no
// environment files, no key files.
expose("sharePathCheck", (relPath) => {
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
}, JSON.stringify({ ok: false, reason: "internal error" }));
