// Every function called with what the bridge can deliver when a caller or a file goes wrong:
// empty and garbage texts, JSON of the wrong shape, and values of the wrong type. Each answer is
// a string of the function's answer kind, nothing throws, and the error ring stays empty.
import test from "node:test";
import assert from "node:assert/strict";
import { answerFits, contract, load } from "./harness.mjs";

const GARBAGE = ["", "null", "{}", "[]", "undefined", "{\"a\":", "[1,", "\"text\"", "0", 3, -1.5, NaN, true, false, null, undefined];
// Values of a right kind, so that one wrong argument is tried beside right ones.
const RIGHT = { session: "tab-1", text: "hello", json: "{}", textOrNull: null, number: 5, bool: true };

for (const host of [true, false]) {
  test("every function answers garbage with a string of its kind" + (host ? "" : " (no host)"), () => {
    const core = load({ host });
    for (const [name, f] of Object.entries(contract.functions)) {
      const width = Math.max(f.args.length, 1);
      for (const g of GARBAGE) {
        const calls = [[], Array(width).fill(g), Array(width + 2).fill(g)];
        // One wrong argument among right ones, in each position.
        for (let i = 0; i < f.args.length; i += 1) calls.push(f.args.map((k, j) => (j === i ? g : RIGHT[k])));
        for (const args of calls) {
          let answer;
          assert.doesNotThrow(() => {
            answer = core.api[name](...args);
          }, name);
          assert.equal(typeof answer, "string", name + "(" + args.map(String).join(", ") + ")");
          assert.ok(answerFits(f.answer, answer), name + "(" + args.map(String).join(", ") + ") gave " + JSON.stringify(answer).slice(0, 120));
        }
      }
    }
    assert.deepEqual(core.errors(), []);
  });
}

test("right kinds of arguments get answers of the right kind", () => {
  const core = load();
  for (const [name, f] of Object.entries(contract.functions)) {
    const answer = core.call(name, ...f.args.map((k) => RIGHT[k]));
    assert.ok(answerFits(f.answer, answer), name + " gave " + JSON.stringify(answer).slice(0, 120));
  }
  assert.deepEqual(core.errors(), []);
});
