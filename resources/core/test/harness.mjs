// Loads the joined core script the way the application does: one fresh context with no console
// and no timers, a host object that records what the script asks of it, and calls with the
// values the native bridge passes (strings, numbers, booleans, null; a missing argument is
// undefined). Every answer must be a string.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export const coreDir = path.resolve(here, "..");
export const fixturesDir = path.resolve(coreDir, "../../tests/fixtures/core");
// The joined file: the build writes it to the resources folder (TARVISH_CORE_SCRIPT names
// another one).
export const scriptPath = process.env.TARVISH_CORE_SCRIPT || path.resolve(coreDir, "../tarvish-core.js");
export const contract = JSON.parse(fs.readFileSync(path.join(here, "contract.json"), "utf8"));

export function scriptSource() {
  if (!fs.existsSync(scriptPath)) throw new Error(scriptPath + " is missing: build first (cmake --build build)");
  return fs.readFileSync(scriptPath, "utf8");
}

export function fixture(name) {
  return fs.readFileSync(path.join(fixturesDir, name), "utf8");
}

// A loaded script. `paths` answers resolvePath: path → {abs, exists, isDir}. Without a host
// (`host: false`) the script runs as in the activity monitor's context.
export function load({ paths = {}, host = true } = {}) {
  const seen = { changed: 0, tabs: [], asked: [] };
  const sandbox = {};
  if (host) {
    sandbox.__tarvishHost = {
      changed(tab) {
        seen.changed += 1;
        seen.tabs.push(tab);
      },
      resolvePath(session, p) {
        seen.asked.push([session, p]);
        return Object.prototype.hasOwnProperty.call(paths, p) ? JSON.stringify(paths[p]) : undefined;
      },
    };
  }
  const context = vm.createContext(sandbox);
  vm.runInContext(scriptSource(), context, { filename: scriptPath });
  const api = context.Tarvish;

  function call(name, ...args) {
    if (typeof api[name] !== "function") throw new Error(name + " is not a function of the script");
    const answer = api[name](...args);
    if (typeof answer !== "string") throw new Error(name + " answered " + typeof answer + ", not a string");
    return answer;
  }

  return {
    api,
    context,
    host: seen,
    call,
    json: (name, ...args) => JSON.parse(call(name, ...args)),
    // Changes the host heard of during fn().
    changes(fn) {
      const before = seen.changed;
      fn();
      return seen.changed - before;
    },
    errors: () => JSON.parse(call("debug", "")).errors,
  };
}

// Whether an answer is of a contract answer kind.
export function answerFits(kind, answer) {
  if (typeof answer !== "string") return false;
  const parsed = () => {
    try {
      return JSON.parse(answer);
    } catch {
      return undefined;
    }
  };
  const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
  switch (kind) {
    case "none":
    case "text":
      return true;
    case "flag":
      return answer === "1" || answer === "";
    case "object":
      return isObject(parsed());
    case "objectOrEmpty":
      return answer === "" || isObject(parsed());
    case "list":
      return Array.isArray(parsed());
    default:
      return false;
  }
}
