// tarvish-core.js: the core script. It decides what the bar under each terminal shows. The
// native side (CoreEngine) passes it events and state and renders the records it answers with.
//
// Interface rules (every exported function):
// - Arguments arrive as strings, numbers, booleans or null; compound data as JSON text that may
//   be garbage ("", "null", "undefined", half an object). Everything is parsed defensively.
// - Every function returns a string: JSON text for compound answers, "1" for yes, "" for none.
// - Nothing throws: each export is wrapped, returns its declared empty answer on an exception
//   and records the error for debug().
// - __tarvishHost.changed() is called once per call that changed what bar(), todos() or
//   lastAsk() can show, never otherwise. Readers are pure.
//
// Groups present in this file:
//   A. sessions and bar state       B. hooks, terminal and transcript
//   C. items, actions, tools, presets, buttons
//   D. Claude's requests and proposals   E. configuration, catalog, projects
//   F. usage events                 N. to-dos
// Groups added by later work: G chat tests, H guests, I mentions/group/room, J sharing,
// K select-and-ask, L activity, M outside terminals.
(function () {
  "use strict";

  const VERSION = "1.0.0";

  // ------------------------------------------------------------------ prelude
  const Host = (() => {
    const h = typeof __tarvishHost === "object" && __tarvishHost ? __tarvishHost : null;
    return {
      changed() {
        if (h && typeof h.changed === "function") h.changed();
      },
      resolvePath(s, p) {
        if (!h || typeof h.resolvePath !== "function") return undefined;
        const answer = h.resolvePath(s, p);
        return typeof answer === "string" ? answer : undefined;
      },
    };
  })();

  const Tarvish = {};
  const State = { rev: 0, errors: [] };
  let depth = 0;

  function bump() {
    State.rev += 1;
  }

  function recordError(name, e) {
    const text = e && e.message ? e.message : String(e);
    State.errors.push({ fn: name, error: text, at: Date.now() });
    if (State.errors.length > 20) State.errors.shift();
  }

  // Registers one exported function. `empty` is the answer on an exception or for a missing
  // result; objects and arrays are answered as JSON text.
  function expose(name, fn, empty) {
    const fallback = empty === undefined ? "" : empty;
    Tarvish[name] = function (...args) {
      const before = State.rev;
      depth += 1;
      try {
        const r = fn(...args);
        if (r === undefined || r === null) return fallback;
        if (typeof r === "string") return r;
        if (typeof r === "boolean") return r ? "1" : "";
        if (typeof r === "number") return String(r);
        return JSON.stringify(r);
      } catch (e) {
        recordError(name, e);
        return fallback;
      } finally {
        depth -= 1;
        if (depth === 0 && State.rev !== before) Host.changed();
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
      return v && typeof v === "object" && !Array.isArray(v) ? v : {};
    },
    array(text) {
      const v = Json.parse(text, null);
      return Array.isArray(v) ? v : [];
    },
  };

  const Text = {
    str(v) {
      return typeof v === "string" && v !== "undefined" ? v : "";
    },
  };

  // ------------------------------------------------------------------ A. sessions and bar state
  const Sessions = (() => {
    const tabs = new Map();

    function get(s) {
      return tabs.get(Text.str(s)) || null;
    }

    function ensure(s) {
      const id = Text.str(s);
      let t = tabs.get(id);
      if (!t) {
        t = { id, project: "", cwd: "", claudeSessionId: "", transcript: "", claudeActive: false, working: false };
        tabs.set(id, t);
        bump();
      }
      return t;
    }

    function set(t, key, value) {
      if (t[key] !== value) {
        t[key] = value;
        bump();
      }
    }

    return { tabs, get, ensure, set };
  })();

  const Bar = {
    build(s) {
      const t = Sessions.get(s);
      const bar = {
        claudeActive: t ? t.claudeActive : false,
        pinned: [],
        contextual: [],
        heldTakeovers: 0,
      };
      if (t) {
        bar.sessionId = t.id;
        if (t.claudeSessionId) bar.claudeSessionId = t.claudeSessionId;
      }
      return bar;
    },
  };

  expose("openSession", (s, project) => {
    const t = Sessions.ensure(s);
    Sessions.set(t, "project", Text.str(project));
  });
  expose("closeSession", (s) => {
    if (Sessions.tabs.delete(Text.str(s))) bump();
  });
  expose("bar", (s) => Bar.build(s), '{"claudeActive":false,"pinned":[],"contextual":[],"heldTakeovers":0}');
  expose("debug", (s) => ({ version: VERSION, session: Sessions.get(s), errors: State.errors }));

  // ------------------------------------------------------------------ B. hooks
  expose("hook", (s, payloadText) => {
    const p = Json.object(payloadText);
    const t = Sessions.ensure(s);
    const event = Text.str(p.hook_event_name);
    if (typeof p.session_id === "string" && p.session_id) Sessions.set(t, "claudeSessionId", p.session_id);
    if (event === "SessionEnd") {
      Sessions.set(t, "claudeActive", false);
    } else if (event) {
      Sessions.set(t, "claudeActive", true);
    }
    if (event === "UserPromptSubmit") Sessions.set(t, "working", true);
    if (event === "Stop") Sessions.set(t, "working", false);
  });

  // ------------------------------------------------------------------ E. configuration
  expose("parseConfig", (text) => Json.object(text), "{}");
  expose("serializeConfig", (text) => {
    const v = Json.parse(text, undefined);
    return v === undefined ? "" : JSON.stringify(v, null, 2) + "\n";
  });

  // ------------------------------------------------------------------ export
  Tarvish.version = VERSION;
  globalThis.Tarvish = Tarvish;
})();
