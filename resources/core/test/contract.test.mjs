// The joined script against contract.json: the same functions, the version, loading without
// side effects, and the modules joined as they stand in file-name order.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { answerFits, contract, coreDir, load, scriptSource } from "./harness.mjs";

test("the script exposes exactly the functions contract.json lists", () => {
  const core = load();
  const exposed = Object.keys(core.api).filter((k) => typeof core.api[k] === "function").sort();
  assert.deepEqual(exposed, Object.keys(contract.functions).sort());
  for (const [name, kind] of Object.entries(contract.properties)) {
    assert.equal(kind, "text");
    assert.equal(typeof core.api[name], "string", name);
  }
});

test("contract.json uses only the kinds it defines", () => {
  for (const [name, f] of Object.entries(contract.functions)) {
    for (const a of f.args) assert.ok(Object.hasOwn(contract.argumentKinds, a), name + ": argument kind " + a);
    assert.ok(Object.hasOwn(contract.answerKinds, f.answer), name + ": answer kind " + f.answer);
  }
});

test("version comes from resources/core/VERSION", () => {
  const version = fs.readFileSync(path.join(coreDir, "VERSION"), "utf8").trim();
  assert.equal(load().api.version, version);
  assert.equal(JSON.parse(load().call("debug", "")).version, version);
});

test("loading has no side effects: no change notice, one global, no host needed", () => {
  const core = load();
  assert.equal(core.host.changed, 0);
  assert.equal(core.host.asked.length, 0);
  assert.deepEqual(Object.keys(core.context).sort(), ["Tarvish", "__tarvishHost"]);
  const bare = load({ host: false });
  assert.deepEqual(Object.keys(bare.context), ["Tarvish"]);
  assert.ok(answerFits("object", bare.call("bar", "tab-1")));
});

test("the joined file holds every module as it stands, in file-name order", () => {
  const source = scriptSource();
  const modules = fs.readdirSync(path.join(coreDir, "src")).filter((n) => n.endsWith(".js")).sort();
  let at = 0;
  for (const name of modules) {
    const body = fs.readFileSync(path.join(coreDir, "src", name), "utf8");
    const found = source.indexOf("// ---- " + name + "\n" + body, at);
    assert.ok(found >= at, name + " is missing or out of date in the joined file: rebuild");
    at = found + body.length;
  }
});
