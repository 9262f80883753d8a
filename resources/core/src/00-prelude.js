// The core script decides what the bar under each terminal shows. The native side (CoreEngine)
// passes it hook notices, terminal output, screen rows and transcript lines, and renders the
// records it answers with (BarModel, BarItem, Takeover, ToolInfo, ...).
//
// Interface rules, for every exported function:
// - Arguments arrive as strings, numbers, booleans or null; compound data as JSON text that may
//   be garbage ("", "null", "undefined", half an object). Everything is parsed defensively.
// - Every function returns a string: JSON text for compound answers, "1" for yes, "" for none.
// - Nothing throws: each export is wrapped by expose(); on an exception it returns its declared
//   empty answer and records the error for debug().
// - __tarvishHost.changed(tab) is called once per call that changed what bar(), todos() or
//   lastAsk() can show (the store's `rev` moved), never otherwise. `tab` is the id of the one tab
//   whose bar changed when only one did, else "" (every tab, or several). Readers are pure.
// - Loading has no side effects: the same file also runs in the activity monitor's context,
//   where changed() does nothing and resolvePath() answers nothing.
//
// The script is these files (resources/core/src/NN-name.js) joined in file-name order inside
// one strict-mode function, after `const VERSION` (from resources/core/VERSION). Every file
// shares that one scope: this prelude (host shim, expose(), Json/Text/hash/Paths/Shell helpers)
// is used by all of them, and each later file holds one group's modules and its exports.

// The host object, or a silent stand-in where there is none.
const Host = (() => {
  const h = typeof __tarvishHost === "object" && __tarvishHost ? __tarvishHost : null;
  return {
    changed(tab) {
      if (h && typeof h.changed === "function") h.changed(tab);
    },
    resolvePath(s, p) {
      if (!h || typeof h.resolvePath !== "function") return undefined;
      const answer = h.resolvePath(s, p);
      return typeof answer === "string" ? answer : undefined;
    },
  };
})();

const Tarvish = {};

let depth = 0;

// Registers one exported function. `empty` is the answer on an exception or for a missing
// result; an object or array result is answered as JSON text, a boolean as "1" or "".
function expose(name, fn, empty) {
  const fallback = empty === undefined ? "" : empty;
  if (Object.prototype.hasOwnProperty.call(Tarvish, name)) throw new Error("duplicate export " + name);
  Tarvish[name] = function (...args) {
    const before = Store.rev;
    if (depth === 0) Store.touched.clear();
    depth += 1;
    try {
      const r = fn(...args);
      if (r === undefined || r === null) return fallback;
      if (typeof r === "string") return r;
      if (typeof r === "boolean") return r ? "1" : "";
      if (typeof r === "number") return Number.isFinite(r) ? String(r) : fallback;
      return JSON.stringify(r);
    } catch (e) {
      recordError(name, e);
      return fallback;
    } finally {
      depth -= 1;
      if (depth === 0 && Store.rev !== before) Host.changed(Store.touched.size === 1 ? [...Store.touched][0] : "");
    }
  };
}

const Json = {
  parse(text, fallback) {
    if (typeof text !== "string" || text === "" || text === "undefined") return fallback;
    try {
      const v = JSON.parse(text);
      return v === undefined ? fallback : v;
    } catch (e) {
      return fallback;
    }
  },
  object(text) {
    const v = Json.parse(text, null);
    return Json.isObject(v) ? v : {};
  },
  array(text) {
    const v = Json.parse(text, null);
    return Array.isArray(v) ? v : [];
  },
  isObject(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  },
  // A deep copy with object keys sorted, for stable comparison and hashing.
  canonical(v) {
    if (Array.isArray(v)) return "[" + v.map(Json.canonical).join(",") + "]";
    if (Json.isObject(v)) {
      return "{" + Object.keys(v).sort().map((k) => JSON.stringify(k) + ":" + Json.canonical(v[k])).join(",") + "}";
    }
    return JSON.stringify(v === undefined ? null : v);
  },
};

const Text = {
  // A text argument: anything that is not a real string (including the bridge's "undefined"
  // for a missing argument) reads as "".
  str(v) {
    return typeof v === "string" && v !== "undefined" ? v : "";
  },
  // A string member of an object, else "".
  at(o, key) {
    return o && typeof o[key] === "string" ? o[key] : "";
  },
  oneLine(s, max) {
    const t = String(s).replace(/\s+/g, " ").trim();
    return max && t.length > max ? t.slice(0, max - 1) + "…" : t;
  },
  // Removes terminal escape sequences and carriage-return overdraws.
  stripAnsi(s) {
    return String(s)
      .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g, "")
      .replace(/\x1b\[[0-9;?<>=!]*[ -\/]*[@-~]/g, "")
      .replace(/\x1b[()*+][0-9A-Za-z]/g, "")
      .replace(/\x1b[=>78cDEHMNOZ]/g, "")
      .replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, "");
  },
};

// FNV-1a, 32 bits, as 8 hex digits: short stable ids from any text.
function hash(text) {
  let h = 0x811c9dc5;
  const s = String(text);
  for (let i = 0; i < s.length; i += 1) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return ("0000000" + h.toString(16)).slice(-8);
}

const Paths = {
  base(p) {
    const t = String(p).replace(/\/+$/, "");
    const i = t.lastIndexOf("/");
    return i >= 0 ? t.slice(i + 1) : t;
  },
  isAbs(p) {
    return typeof p === "string" && (p.startsWith("/") || p.startsWith("~"));
  },
  // "." and ".." resolved, doubled slashes dropped; relative paths stay relative.
  normalize(p) {
    const abs = p.startsWith("/");
    const out = [];
    for (const part of p.split("/")) {
      if (part === "" || part === ".") continue;
      if (part === "..") {
        if (out.length && out[out.length - 1] !== "..") out.pop();
        else if (!abs) out.push("..");
      } else out.push(part);
    }
    return (abs ? "/" : "") + out.join("/");
  },
  join(dir, p) {
    if (!dir || p.startsWith("/")) return p;
    return dir.replace(/\/+$/, "") + "/" + p;
  },
};

const Shell = {
  // One argument for a POSIX shell: single quotes, each ' written as '\''.
  quote(s) {
    return "'" + String(s).replace(/'/g, "'\\''") + "'";
  },
  // Backslash escaping as a terminal does for a dropped file.
  escapePath(s) {
    return String(s).replace(/[^A-Za-z0-9_\-.\/~+@%:,=]/g, (c) => "\\" + c);
  },
};

const UUID_RE = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const ENV_NAME_RE = /^[A-Za-z_][A-Za-z0-9_]*$/;
