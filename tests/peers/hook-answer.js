#!/usr/bin/env node
// Hook commands for the prompt road's end-to-end test, each appending {"copy", "answer"} to
// <file> (one JSON line, one append) for every answer it passes to Claude Code:
//
//   hook-answer.js plugin <file>       acts as a Claude Code plugin's UserPromptSubmit hook: sends
//                                      the payload as a "pending" request with plugin "1" to
//                                      $TARVISH_SOCKET and prints the answer line
//   hook-answer.js tee <file> <copy>   copies standard input to standard output unchanged (put
//                                      after the `tarvish hook-context` command in a pipe)
'use strict';
const fs = require('fs');
const net = require('net');

const [mode, file, copy] = process.argv.slice(2);
if (!file || (mode !== 'plugin' && mode !== 'tee')) {
  process.stderr.write('usage: hook-answer.js plugin <file> | tee <file> <copy>\n');
  process.exit(2);
}
const record = (name, answer) => fs.appendFileSync(file, JSON.stringify({ copy: name, answer }) + '\n');

const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const text = Buffer.concat(chunks).toString('utf8');
  if (mode === 'tee') {
    record(copy || 'tee', text.trim());
    process.stdout.write(text);
    return;
  }
  let payload = null;
  try { payload = JSON.parse(text); } catch (e) { /* sent without a payload */ }
  const request = { kind: 'pending', txSession: process.env.TARVISH_SESSION || '', tty: '', plugin: '1',
    event: (payload && payload.hook_event_name) || 'UserPromptSubmit' };
  if (payload) request.payload = payload;
  const socket = net.createConnection(process.env.TARVISH_SOCKET || '');
  const answer = [];
  socket.on('connect', () => socket.write(JSON.stringify(request) + '\n'));
  socket.on('data', (c) => answer.push(c));
  socket.on('error', () => { record('plugin', null); process.exit(0); });
  socket.on('close', () => {
    const line = Buffer.concat(answer).toString('utf8');
    record('plugin', line.trim());
    process.stdout.write(line);
  });
});
