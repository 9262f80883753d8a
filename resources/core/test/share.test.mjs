// Group J: what may be shared, how a file or snippet is cut, the block that rides along with a
// guest's prompt, the chat's share lines, the approvals' questions and lists, and the diff need.
import test from "node:test";
import assert from "node:assert/strict";
import { load } from "./harness.mjs";

const core = load();

const file = Array.from({ length: 1000 }, (_, i) => "let line" + (i + 1) + " = " + (i + 1)).join("\n");
// A made-up key assembled here so that the source holds no key-shaped text.
const fakeKey = ["sk", "ant", "q7m2k9t4w1p6r3v8n5x0c2b7h4"].join("-");

test("sharePathCheck: project files pass, environment and key files do not", () => {
  const rows = [
    ["src/checkout.ts", true], ["checkout.ts", true], ["lib/checkout.ts", true], [".env.example", true], [".ENV.EXAMPLE", true],
    ["src/pem.ts", true], ["docs/netrc.md", true],
    [".env", false], [".env.local", false], ["keys/a.txt", false], ["a/keys/b", false], ["../x", false], ["/etc/passwd", false],
    [".ENV", false], ["my app/.Env", false], ["prod.ENV", false], [".pgpass", false], ["home/.git-credentials", false],
    [".netrc", false], ["_netrc", false], ["id_rsa", false], ["ID_ED25519.pub", false], ["certs/server.pem", false], ["deploy.KEY", false],
  ];
  for (const [path, ok] of rows) assert.equal(core.json("sharePathCheck", path).ok, ok, path);
  assert.ok(core.json("sharePathCheck", ".env").reason.length > 0, "a refusal says why");
});

test("shareLines and shareCut: a range, a whole file cut at 400 lines, ranges that are not", () => {
  const lines = core.call("shareLines", "10-80");
  const part = core.json("shareCut", file, lines);
  assert.deepEqual([part.from, part.to, part.cut], [10, 80, undefined]);
  assert.ok(part.text.startsWith("let line10 = 10\n"));
  assert.ok(part.text.endsWith("let line80 = 80"));
  const whole = core.json("shareCut", file, "null");
  assert.deepEqual([whole.from, whole.to, whole.cut], [1, 400, 400]);
  assert.deepEqual(core.json("shareCut", "a\nb", "null"), { from: 1, to: 2, text: "a\nb" });
  assert.deepEqual(core.json("shareCut", "a\nb\n", "null"), { from: 1, to: 2, text: "a\nb" }, "a final line feed ends the last line");
  for (const bad of ["", "x", "80-10", "0-5", "10-", "-3"]) assert.equal(core.call("shareLines", bad), "null", JSON.stringify(bad));
  for (const good of ["10–80", "lines 10-80", "42"]) assert.notEqual(core.call("shareLines", good), "null", good);
});

test("shareCutText and shareSecret: snippets go back unchanged, keys are found", () => {
  for (const s of ["total - discount", "x", "again"]) assert.deepEqual(core.json("shareCutText", s), { text: s });
  const long = core.json("shareCutText", Array.from({ length: 500 }, () => "y").join("\n"));
  assert.equal(long.cut, 400);
  const assignment = ["STRIPE", "API", "KEY"].join("_") + "=" + ["kq9", "x7m2", "v8p4w1z6"].join("-") + "\n";
  assert.notEqual(core.call("shareSecret", assignment), "");
  assert.notEqual(core.call("shareSecret", fakeKey), "");
  for (const clean of ["total - discount", "let line10 = 10\nwhy", "const apiKey = process.env.API_KEY;"]) assert.equal(core.call("shareSecret", clean), "", clean);
});

// Made-up secrets, assembled here so that the source holds none whole.
const pass = ["hunter", "2zzz"].join("");
const stripe = ["sk", "live", "4eC39HqLyjWDarjtT1zdp7dc"].join("_");

test("shareSecret: the plain ways a secret is written", () => {
  const rows = [
    // text, the kind found ("" for none)
    ["DB_PASSWORD = \"" + pass + "\"", "a password"],
    ["DB_PASSWORD=" + pass, "a password"],
    ["export PGPASSWORD=" + pass, "a password"],
    ["  password: " + pass, "a password"],
    ["{\"password\": \"" + pass + "\"}", "a password"],
    ["const url = \"postgres://app:" + pass + "@db.internal:5432/shop\";", "a password in a web address"],
    ["DATABASE_URL=mysql://root:" + pass + "@localhost/app", "a password in a web address"],
    ["STRIPE_KEY=" + stripe, "a Stripe key"],
    ["-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----", "a private key"],
    ["https://api.example.com/v1?api_key=" + ["a1b2c3d4", "e5f6g7h8", "i9"].join(""), "an API key"],
    // not secrets: references, placeholders, comparisons, short words, addresses without a password
    ["password = os.environ[\"DB_PASSWORD\"]", ""],
    ["DB_PASSWORD=${DB_PASSWORD}", ""],
    ["DB_PASSWORD=", ""],
    ["password: \"********\"", ""],
    ["if (password == \"" + pass + "\") deny();", ""],
    ["const password = form.password;", ""],
    ["git clone https://github.com/acme/shop.git", ""],
    ["postgres://app@db.internal/shop", ""],
    ["postgres://app:${PGPASSWORD}@db/shop", ""],
    ["const token = tokens.next();", ""],
    ["password = user_input", ""],
    ["password = getpass()", ""],
    ["def login(password: Optional[str] = None):", ""],
    // in a sentence
    ["mine is DB_PASSWORD=" + pass + ", rotate it", "a password"],
    ["+DB_PASSWORD=" + pass, "a password"],
    ["-DB_PASSWORD=" + pass, "a password"],
    ["mysql --password=" + pass + " shop", "a password"],
    ["the db password: " + pass, "a password"],
  ];
  for (const [text, kind] of rows) assert.equal(core.call("shareSecret", text), kind, text);
});

test("secretScrub: the secret itself is taken out, the words around it stay", () => {
  const rows = [
    ["DB_PASSWORD=" + pass + "\nPORT=5432", "DB_PASSWORD=[secret removed]\nPORT=5432", ["a password"]],
    ["Your .env has STRIPE_KEY=" + stripe + " and DB_PASSWORD = \"" + pass + "\".",
      "Your .env has STRIPE_KEY=[secret removed] and DB_PASSWORD = \"[secret removed]\".", ["a Stripe key", "a password"]],
    ["connect to postgres://app:" + pass + "@db/shop", "connect to postgres://app:[secret removed]@db/shop", ["a password in a web address"]],
    ["a\n-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\nb", "a\n[secret removed]\nb", ["a private key"]],
    ["nothing to see", "nothing to see", []],
  ];
  for (const [text, out, kinds] of rows) {
    const r = core.json("secretScrub", text);
    assert.equal(r.text, out, text);
    assert.deepEqual(r.removed.sort(), kinds.sort(), text);
  }
});

const part = {
  id: "p1", by: "claude", to: "grok", path: "src/checkout.ts", from: 10, to_line: 80,
  text: "let line10 = 10\nlet line11 = 11", note: "why", at: 100, turn: 0,
};

test("sharesBlockFor: the parts for this guest, within six messages, until it leaves", () => {
  const one = JSON.stringify([part]);
  const block = core.call("sharesBlockFor", one, "grok:grok-4.7", "[]", "0");
  assert.ok(block.includes("<shared>\nShared by Claude: src/checkout.ts lines 10–80 — why\nlet line10 = 10"), block);
  assert.equal(core.call("sharesBlockFor", one, "gemini", "[]", "0"), "");
  assert.notEqual(core.call("sharesBlockFor", one, "grok", "[]", "5"), "");
  assert.equal(core.call("sharesBlockFor", one, "grok", "[]", "6"), "");
  const left = JSON.stringify([{ kind: "join", who: "grok", at: 50 }, { kind: "leave", who: "grok", at: 150 }]);
  assert.equal(core.call("sharesBlockFor", one, "grok", left, "0"), "");
  const toRoom = JSON.stringify([{ ...part, to: "room" }]);
  assert.notEqual(core.call("sharesBlockFor", toRoom, "gemini:gemini-4-carbon", "[]", "0"), "");
  const declined = JSON.stringify([{ id: "d", by: "you", to: "grok", text: "", at: 100, turn: 0, kind: "declined",
    title: "src/checkout.ts (lines 10–80), the git diff", group: "g" }]);
  const no = core.call("sharesBlockFor", declined, "grok", "[]", "0");
  assert.ok(no.includes("The user chose not to share checkout.ts (lines 10–80), the git diff with you"), no);
  assert.ok(!no.includes("<shared>"));
  assert.equal(core.call("sharesBlockFor", "garbage", "grok", "[]", "0"), "");
});

test("the chat's share line, label, title and said", () => {
  assert.equal(core.call("shareGroupLine", JSON.stringify([part])), "Claude shared checkout.ts (lines 10–80) with Grok");
  const diff = { id: "p2", by: "you", to: "grok", text: "+x", at: 1, turn: 0, kind: "diff", title: "the git diff", group: "g" };
  const mine = { ...part, by: "you", kind: "file", group: "g" };
  assert.equal(core.call("shareGroupLine", JSON.stringify([mine, diff])), "You shared checkout.ts (lines 10–80) and the git diff with Grok");
  assert.equal(core.call("shareGroupLine", JSON.stringify([{ ...diff, to: "chatgpt" }])), "You shared the git diff with ChatGPT");
  assert.equal(core.call("shareGroupLine", "[]"), "");
  assert.equal(core.call("shareTitle", JSON.stringify(part)), "src/checkout.ts (lines 10–80)");
  assert.equal(core.call("shareTitle", JSON.stringify({ text: "x" })), "a snippet");
  assert.equal(core.call("shareLabel", JSON.stringify(part)), "src/checkout.ts (lines 10–80)");
  assert.match(core.call("shareSaid", JSON.stringify(part)), /Grok/);
});

test("parseNeeds and the questions: the NEED lines leave the answer and become the question", () => {
  const r = core.json("parseNeeds", "I'm looking for where the discount is applied.\nNEED: src/checkout.ts 10-80\nNEED: git diff");
  assert.equal(r.text, "I'm looking for where the discount is applied.");
  assert.deepEqual(r.needs, [{ kind: "file", path: "src/checkout.ts", lines: [10, 80] }, { kind: "diff" }]);
  assert.deepEqual(core.json("parseNeeds", "NEED: pull request #12\nNEED: git diff HEAD~1 -- src").needs,
    [{ kind: "pr", pr: 12 }, { kind: "diff", args: ["HEAD~1", "--", "src"] }]);
  const titles = r.needs.map((n) => core.call("needTitle", JSON.stringify(n)));
  assert.deepEqual(titles, ["src/checkout.ts (lines 10–80)", "the git diff"]);
  assert.equal(core.call("needsQuestion", "grok:grok-4.7", JSON.stringify(titles)), "Grok wants to see checkout.ts (lines 10–80) and the git diff. Share?");
  assert.equal(core.call("claudeShareQuestion", "grok", JSON.stringify(["src/checkout.ts (lines 10–80)"])),
    "Claude wants to share checkout.ts (lines 10–80) with Grok. Share?");
  const list = core.call("shareListText", JSON.stringify([
    { title: "src/checkout.ts (lines 10–80)", lines: 71 },
    { title: "the git diff", lines: 48, note: "left out: .env" },
    { title: "nope.ts", note: "can't share: No file nope.ts in the project." },
    { title: "one", lines: 1 },
  ]));
  assert.equal(list, "src/checkout.ts — 71 lines\nthe git diff — 48 lines (left out: .env)\nnope.ts — can't share: No file nope.ts in the project.\none — 1 line");
});

// Sections as git 2.39 writes them (--src-prefix=a/ --dst-prefix=b/): quoted names with C and
// octal escapes, names with spaces (a tab after them on the ---/+++ lines), renames, binaries.
test("filterDiff: every way git writes a file's name; a private name leaves the whole file out", () => {
  const rows = [
    // name, section, private (left out), name listed
    ["spaces", "diff --git a/my app/.env b/my app/.env\nindex bd2c89c..1d61c3e 100644\n--- a/my app/.env\t\n+++ b/my app/.env\t\n@@ -1 +1,2 @@\n A=1\n+B=2\n", true, "my app/.env"],
    ["non-ASCII, quoted", "diff --git \"a/d\\303\\251j\\303\\240/.env\" \"b/d\\303\\251j\\303\\240/.env\"\nindex 587be6b..206b378 100644\n--- \"a/d\\303\\251j\\303\\240/.env\"\n+++ \"b/d\\303\\251j\\303\\240/.env\"\n@@ -1 +1,2 @@\n x\n+B=2\n", true, "déjà/.env"],
    ["a quote in the name", "diff --git \"a/q\\\"uote/.env\" \"b/q\\\"uote/.env\"\n--- \"a/q\\\"uote/.env\"\n+++ \"b/q\\\"uote/.env\"\n@@ -1 +1 @@\n-a\n+B=2\n", true, "q\"uote/.env"],
    ["a tab in the name", "diff --git \"a/tab\\tdir/.env\" \"b/tab\\tdir/.env\"\n--- \"a/tab\\tdir/.env\"\n+++ \"b/tab\\tdir/.env\"\n@@ -1 +1 @@\n-a\n+B=2\n", true, "tab\tdir/.env"],
    ["renamed into a private name", "diff --git a/old name.txt b/my app/.env\nsimilarity index 79%\nrename from old name.txt\nrename to my app/.env\nindex f384549..b2f931a 100644\n--- a/old name.txt\t\n+++ b/my app/.env\t\n@@ -2,3 +2,4 @@ one\n two\n+B=2\n", true, "my app/.env"],
    ["renamed away from a private name", "diff --git a/.env b/notes b.txt\nsimilarity index 100%\nrename from .env\nrename to notes b.txt\n", true, "notes b.txt"],
    ["a private key file, binary", "diff --git a/deploy/id_rsa b/deploy/id_rsa\nindex badc806..29a070e 100644\nBinary files a/deploy/id_rsa and b/deploy/id_rsa differ\n", true, "deploy/id_rsa"],
    ["upper case", "diff --git a/config/.ENV b/config/.ENV\n--- a/config/.ENV\n+++ b/config/.ENV\n@@ -1 +1 @@\n-a\n+B=2\n", true, "config/.ENV"],
    ["a combined diff", "diff --cc .pgpass\nindex 1,2..3\n--- a/.pgpass\n+++ b/.pgpass\n@@@ -1,1 -1,1 +1,1 @@@\n++B=2\n", true, ".pgpass"],
    ["an unreadable header", "diff --git \"a/never closed\n+B=2\n", true, "a file whose name couldn't be read"],
    ["spaces, shared", "diff --git a/my app/main.ts b/my app/main.ts\n--- a/my app/main.ts\t\n+++ b/my app/main.ts\t\n@@ -1 +1 @@\n-a\n+let b = 2\n", false, "my app/main.ts"],
    ["non-ASCII, shared", "diff --git \"a/d\\303\\251j\\303\\240/vu.ts\" \"b/d\\303\\251j\\303\\240/vu.ts\"\n--- \"a/d\\303\\251j\\303\\240/vu.ts\"\n+++ \"b/d\\303\\251j\\303\\240/vu.ts\"\n@@ -1 +1 @@\n-a\n+let b = 2\n", false, "déjà/vu.ts"],
    ["renamed, shared", "diff --git a/old name.ts b/new name.ts\nsimilarity index 90%\nrename from old name.ts\nrename to new name.ts\n--- a/old name.ts\t\n+++ b/new name.ts\t\n@@ -1 +1 @@\n-a\n+let b = 2\n", false, "new name.ts"],
    ["binary, shared", "diff --git a/img.dat b/img.dat\nindex badc806..29a070e 100644\nBinary files a/img.dat and b/img.dat differ\n", false, "img.dat"],
    ["a removed line that looks like a header", "diff --git a/src/a.sql b/src/a.sql\n--- a/src/a.sql\n+++ b/src/a.sql\n@@ -1,2 +1 @@\n--- b/.env\n+let b = 2\n", false, "src/a.sql"],
  ];
  for (const [name, section, hidden, shown] of rows) {
    const r = core.json("filterDiff", section);
    if (hidden) {
      assert.ok(!r.text.includes("B=2"), name + ": " + r.text);
      assert.deepEqual(r.left, [shown], name);
      assert.deepEqual(r.files, [], name);
    } else {
      assert.equal(r.text, section.replace(/\n$/, ""), name);
      assert.deepEqual(r.left, [], name);
      assert.deepEqual(r.files, [shown], name);
    }
  }
  // All at once: each private file goes, each other one stays.
  const all = core.json("filterDiff", rows.map((r) => r[1]).join(""));
  assert.ok(!all.text.includes("B=2"), all.text);
  assert.deepEqual(all.files, rows.filter((r) => !r[2]).map((r) => r[3]));
});

test("filterDiff: lines that hold a secret are left out and counted, a private key takes its file", () => {
  const diff = "diff --git a/src/db.ts b/src/db.ts\n--- a/src/db.ts\n+++ b/src/db.ts\n@@ -1,2 +1,4 @@\n const port = 5432;\n" +
    "+const DB_PASSWORD = \"" + pass + "\";\n+const url = \"postgres://app:" + pass + "@db/shop\";\n+const ok = true;\n" +
    "diff --git a/certs/x.txt b/certs/x.txt\n--- a/certs/x.txt\n+++ b/certs/x.txt\n@@ -0,0 +1,3 @@\n+-----BEGIN PRIVATE KEY-----\n+MIIEow\n+-----END PRIVATE KEY-----\n";
  const r = core.json("filterDiff", diff);
  assert.ok(!r.text.includes(pass), r.text);
  assert.ok(!r.text.includes("MIIEow"), r.text);
  assert.ok(r.text.includes("+const ok = true;"), r.text);
  assert.deepEqual(r.left, ["src/db.ts: 2 lines with a password and a password in a web address", "certs/x.txt (a private key)"]);
  assert.deepEqual(r.files, ["src/db.ts"]);
  assert.equal(core.call("shareSecret", r.text), "", "what goes holds no secret");
});

test("shareListText: a diff's files are listed under it", () => {
  const list = core.call("shareListText", JSON.stringify([{ title: "the git diff", lines: 9, note: "left out: my app/.env", files: ["my app/main.ts", "déjà/vu.ts"] }]));
  assert.equal(list, "the git diff — 9 lines (left out: my app/.env)\n  · my app/main.ts\n  · déjà/vu.ts");
});

test("diffCommand and filterDiff: an argv from the need, private files left out, long diffs cut", () => {
  assert.deepEqual(core.json("diffCommand", JSON.stringify({ kind: "diff" })), ["git", "diff"]);
  assert.deepEqual(core.json("diffCommand", JSON.stringify({ kind: "diff", args: ["$(touch x)", 3] })), ["git", "diff", "$(touch x)"]);
  const diff = "diff --git a/src/checkout.ts b/src/checkout.ts\n--- a/src/checkout.ts\n+++ b/src/checkout.ts\n@@ -1 +1,2 @@\n let a\n+let changed = true\n" +
    "diff --git a/.env b/.env\n--- a/.env\n+++ b/.env\n@@ -1 +1 @@\n-A=1\n+A=2\n";
  const r = core.json("filterDiff", diff);
  assert.ok(r.text.includes("+let changed = true"));
  assert.ok(!r.text.includes("A=2"));
  assert.deepEqual(r.left, [".env"]);
  assert.equal(r.cut, undefined);
  const long = core.json("filterDiff", "diff --git a/x b/x\n" + Array.from({ length: 3000 }, () => "+y").join("\n"));
  assert.equal(long.cut, 1000);
  assert.equal(long.text.split("\n").length, 1000);
});
