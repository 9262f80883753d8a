// E. Projects: recentProjects projectFolder.

// Claude Code's prompt history (~/.claude/history.jsonl, one JSON object a line, oldest
// first): the project folders, newest first, each once.
const Recent = {
  projects(text, limit) {
    const out = [];
    const seen = new Set();
    const lines = text.split("\n");
    for (let i = lines.length - 1; i >= 0 && out.length < limit; i -= 1) {
      const line = lines[i].trim();
      if (!line) continue;
      const rec = Json.parse(line, null);
      const p = Json.isObject(rec) ? Text.at(rec, "project") : "";
      if (!p.startsWith("/") || seen.has(p)) continue;
      seen.add(p);
      out.push(p);
    }
    return out;
  },
};

expose("recentProjects", (text, limit) => {
  const n = typeof limit === "number" && Number.isFinite(limit) ? Math.max(0, Math.floor(limit)) : 50;
  return Recent.projects(Text.str(text), n);
}, "[]");

// A plain folder name from what the user typed: one path component, never "." or "..", no
// separators or control characters; "" when nothing usable remains (the caller picks its own
// fallback name).
const ProjectNames = {
  folder(raw) {
    const parts = Text.str(raw).split(/[\/\\]+/).map((p) => p.trim()).filter((p) => p && p !== "." && p !== "..");
    const last = parts.length ? parts[parts.length - 1] : "";
    const name = last.replace(/[\x00-\x1f\x7f:*?"<>|]/g, "").replace(/^\.+/, "").replace(/\s+/g, "-");
    // At most 64 UTF-16 units, never half of a character outside the Basic Multilingual Plane (an
    // emoji): a lone surrogate would not survive the trip to a UTF-8 file name.
    const cut = name.slice(0, 64);
    return /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
  },
};

expose("projectFolder", (raw) => ProjectNames.folder(raw));
