// Group G: the chat's marks on Claude's texts and failed steps, the code-fence split and the
// room event lines. Texts marked "2.1.348" are as Claude Code 2.1.348 wrote them.
import test from "node:test";
import assert from "node:assert/strict";
import { load } from "./harness.mjs";

const core = load();

test("asksUser: a turn that ends on a question to the user", () => {
  const cases = [
    ["2.1.348: a plain answer", "Open http://localhost:3000 to see it.", ""],
    ["2.1.348: a finished tool turn", "Done.", ""],
    ["a question at the end", "I added the page.\n\nShould I also add a test?", "1"],
    ["a question in bold", "Tests pass. **Ship it?**", "1"],
    ["a question then its options", "Which database should I use?\n\n1. Postgres\n2. SQLite", "1"],
    ["an offer without a question mark", "The fix is in. Let me know if you want the docs updated too.", "1"],
    ["a question in the middle only", "Why did it fail? The port was taken. I moved it to 3001.", ""],
    ["a question inside code only", "Run this:\n```\nread -p 'Continue?'\n```", ""],
    ["empty", "", ""],
  ];
  for (const [name, text, want] of cases) assert.equal(core.call("asksUser", text), want, name);
});

test("stepFailed: an error result is a failure unless the user refused the call", () => {
  const cases = [
    ["a failed command", "Exit code 1\nls: cannot access '/nope': No such file or directory", "1"],
    ["a tool error", "<tool_use_error>File has not been read yet. Read it first before writing to it.</tool_use_error>", "1"],
    [
      "2.1.348: a tool call the user refused",
      "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if it was a file edit, the new_string was NOT written to the file). STOP what you are doing and wait for the user to tell you how to proceed.",
      "",
    ],
    ["2.1.348: interrupted by the user", "[Request interrupted by user for tool use]", ""],
    ["empty", "  ", ""],
  ];
  for (const [name, text, want] of cases) assert.equal(core.call("stepFailed", text), want, name);
});

test("splitFences: plain and code parts in order", () => {
  const cases = [
    ["one fence, three parts", "Run:\n```bash\nnpm test\n```\nThen look.", [
      { code: false, text: "Run:" },
      { code: true, text: "npm test" },
      { code: false, text: "Then look." },
    ]],
    ["an unclosed fence runs to the end", "See\n```\na\nb", [{ code: false, text: "See" }, { code: true, text: "a\nb" }]],
    ["no fence", "just text", [{ code: false, text: "just text" }]],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(JSON.parse(core.call("splitFences", text)), want, name);
});

test("roomEventText: the lines of the room's events", () => {
  assert.equal(core.call("roomEventText", "welcome", "chatgpt"), "Hi @chatgpt, welcome to the chat");
  assert.equal(core.call("roomEventText", "clear", ""), "Guests left when Tarvish restarted");
  assert.equal(core.call("roomEventText", "join", "gemini"), "Gemini joined the chat");
  assert.equal(core.call("roomEventText", "leave", "grok:grok-4.7"), "Grok left the chat");
});
