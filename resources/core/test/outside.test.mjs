// Group M: the /tarvish slash command's remembered choice, stored by the native side exactly as
// slashRemember answers it and read back through slashTarvish.
import test from "node:test";
import assert from "node:assert/strict";
import { load } from "./harness.mjs";

const core = load();

test("the choice in force for each stored text", () => {
  const rows = [
    // [name, stored, choice]
    ["nothing stored", "", "ask"],
    ["move at once", "app", "app"],
    ["stay in the terminal", "terminal", "terminal"],
    ["stray blanks around a choice", " app\n", "app"],
    ["an unknown text", "tab", "ask"],
    ["a different case", "App", "ask"],
    ["garbage", "{\"choice\":\"app\"}", "ask"],
  ];
  for (const [name, stored, choice] of rows) {
    assert.equal(core.call("slashTarvish", stored), choice, name);
  }
  assert.equal(core.call("slashTarvish", null), "ask", "null");
  assert.equal(core.call("slashTarvish"), "ask", "no argument");
});

test("what is kept after an answer, and that it reads back as the same choice", () => {
  const rows = [
    // [name, choice, remember, kept]
    ["launch, remembered", "app", true, "app"],
    ["terminal, remembered", "terminal", true, "terminal"],
    ["launch, not remembered", "app", false, ""],
    ["terminal, not remembered", "terminal", false, ""],
    ["an unknown choice, remembered", "close", true, ""],
    ["a remember flag that is not a boolean", "app", "true", ""],
  ];
  for (const [name, choice, remember, kept] of rows) {
    const stored = core.call("slashRemember", choice, remember);
    assert.equal(stored, kept, name);
    assert.equal(core.call("slashTarvish", stored), kept === "" ? "ask" : choice, name + ": read back");
  }
});
