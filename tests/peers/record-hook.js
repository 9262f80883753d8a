#!/usr/bin/env node
// A hook command for tests: appends the JSON payload that Claude Code writes to the hook's
// standard input to <file> as one line, then exits 0 printing nothing (so it changes nothing
// in the session it watches).
//
//   record-hook.js <file>
//
// The line is written with one append, so hooks that run at the same time never interleave.
'use strict';
const fs = require('fs');

const file = process.argv[2];
if (!file) {
  process.stderr.write('usage: record-hook.js <file>\n');
  process.exit(2);
}
const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const text = Buffer.concat(chunks).toString('utf8').trim();
  let line = text;
  // Keep the bytes as sent when they are one line already; fold a multi-line payload.
  if (text.includes('\n')) {
    try { line = JSON.stringify(JSON.parse(text)); } catch (e) { line = JSON.stringify({ unparsed: text }); }
  }
  fs.appendFileSync(file, line + '\n');
});
