#!/usr/bin/env node
// A scripted stand-in for the Anthropic Messages API, so that the real Claude Code command line
// can run whole turns in tests with no network. Node.js only, no npm packages.
//
//   node messages-server.js [--port-file <file>] [--log <file>]
//
// Listens on 127.0.0.1 on a free port and prints one line "PORT <n>" on stdout once it accepts
// connections; with --port-file it also writes the number to <file> (atomically, so a reader
// never sees half of it). With --log, every request is appended to <file> as one JSON line
// {"method","path","body"} (the body parsed when it is JSON), so tests can check what Claude
// Code sent (for example extra context that a hook added to the prompt).
//
// What it answers is decided by the user's prompt: the last user turn that answers no tool call.
// Its tool markers, [[bash <command>]] (a Bash call running <command>) and [[tool <Name> <json>]]
// (a call of tool <Name> with input <json>), are the turn's steps, called one per answer in the
// order they stand, each after the result of the one before (stop_reason tool_use); once every
// step has its result the answer is the text "Done." (end_turn). Besides:
//   - [[reply <text>]] with steps   → <text> comes first, in the same answer as the first call
//   - [[as <model> <text>]]         → the text <text> when the request asks for <model> (one
//                                     prompt can carry a line for each model), end_turn
//   - [[say <text>]] without steps  → the text <text>, end_turn
//   - anything else                 → "Hello from the scripted server.", end_turn
// In the <text> of [[reply]] and [[say]], "\n" stands for a line break (so a reply can hold a
// fenced code block).
// A prompt that holds no [[...]] marker takes its steps from its {{bash <command>}} markers (a
// helper agent's prompt, which its Claude wrote from the parent's [[tool Agent ...]] call),
// answered the same way.
// A tool call is only made when the request offers that tool; side requests that Claude Code
// makes without tools (titles, summaries) get plain text. "stream": true gets a server-sent event
// stream, otherwise one JSON message. count_tokens and other endpoints that Claude Code may ask at
// start get small well-formed answers. The server stops on SIGTERM or SIGHUP, or when its stdin
// closes (when it is a pipe).
'use strict';

const http = require('http');
const fs = require('fs');

const args = process.argv.slice(2);
const logIndex = args.indexOf('--log');
const logPath = logIndex >= 0 ? args[logIndex + 1] : null;
const portIndex = args.indexOf('--port-file');
const portPath = portIndex >= 0 ? args[portIndex + 1] : null;

let counter = 0;
function nextId(prefix) {
  counter += 1;
  return `${prefix}_${String(counter).padStart(4, '0')}${'0'.repeat(20)}`;
}

function record(req, text) {
  if (!logPath) return;
  let body = text;
  try { body = text ? JSON.parse(text) : null; } catch (e) { /* keep the raw text */ }
  fs.appendFileSync(logPath, JSON.stringify({ method: req.method, path: req.url, body }) + '\n');
}

// The text of a message's content (a string or a list of blocks).
function textOf(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.filter((b) => b && b.type === 'text').map((b) => b.text).join('\n');
}

function callsTool(message) {
  return !!message && message.role === 'assistant' && Array.isArray(message.content) &&
    message.content.some((b) => b && b.type === 'tool_use');
}

// The prompt's turn (the last run of user messages that answers no tool call), and how many
// tool calls were answered since it.
function promptAndResults(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  let i = messages.length - 1;
  while (i >= 0) {
    if (!messages[i] || messages[i].role !== 'user') { i -= 1; continue; }
    let start = i;
    while (start > 0 && messages[start - 1] && messages[start - 1].role === 'user') start -= 1;
    if (!callsTool(messages[start - 1])) {
      const content = messages.slice(start, i + 1).map((m) => textOf(m.content)).join('\n');
      return { prompt: { role: 'user', content }, results: messages.slice(i + 1).filter(callsTool).length };
    }
    i = start - 1;
  }
  return { prompt: null, results: 0 };
}

function offersTool(body, name) {
  return Array.isArray(body.tools) && body.tools.some((t) => t && t.name === name);
}

function lineBreaks(text) {
  return text.replace(/\\n/g, '\n');
}

// The prompt's tool steps in the order they stand; a marker inside another one's input (an
// agent's own prompt) is not a step of this turn.
function steps(text) {
  const found = [];
  const bash = /\[\[bash ([^\]]+)\]\]/g;
  const tool = /\[\[tool (\S+) (\{[\s\S]*?\})\]\]/g;
  let m;
  while ((m = tool.exec(text))) {
    let input = {};
    try { input = JSON.parse(m[2]); } catch (e) { /* an empty input */ }
    found.push({ at: m.index, end: m.index + m[0].length, name: m[1], input });
  }
  while ((m = bash.exec(text))) {
    const at = m.index;
    if (found.some((s) => at > s.at && at < s.end)) continue;
    found.push({ at, end: at + m[0].length, name: 'Bash', input: { command: m[1].trim(), description: 'Run the command' } });
  }
  return found.sort((a, b) => a.at - b.at);
}

// A helper agent's steps: the {{bash <command>}} markers of the prompt's turn, when it holds no
// [[...]] marker (an agent's prompt, which its Claude wrote from the parent's [[tool Agent ...]]
// call).
function agentSteps(text) {
  if (/\[\[/.test(text)) return [];
  return Array.from(text.matchAll(/\{\{bash ([^}]+)\}\}/g), (m) => ({
    at: m.index, name: 'Bash', input: { command: m[1].trim(), description: 'Run the command' },
  }));
}

// Decides the answer: a list of content blocks and the stop reason.
function script(body) {
  const { prompt, results } = promptAndResults(body);
  const text = prompt ? textOf(prompt.content) : '';
  let calls = steps(text).filter((s) => offersTool(body, s.name));
  if (!calls.length) calls = agentSteps(text).filter((s) => offersTool(body, s.name));
  if (results > 0 || calls.length > 0) {
    if (results >= calls.length) return { blocks: [{ type: 'text', text: 'Done.' }], stop: 'end_turn' };
    const step = calls[results];
    const blocks = [{ type: 'tool_use', id: nextId('toolu'), name: step.name, input: step.input }];
    const reply = /\[\[reply ([^\]]+)\]\]/.exec(text);
    if (results === 0 && reply) blocks.unshift({ type: 'text', text: lineBreaks(reply[1]) });
    return { blocks, stop: 'tool_use' };
  }
  for (const as of text.matchAll(/\[\[as (\S+) ([^\]]+)\]\]/g)) {
    if (as[1] === body.model) return { blocks: [{ type: 'text', text: as[2] }], stop: 'end_turn' };
  }
  const say = /\[\[say ([^\]]+)\]\]/.exec(text);
  if (say) return { blocks: [{ type: 'text', text: lineBreaks(say[1]) }], stop: 'end_turn' };
  return { blocks: [{ type: 'text', text: 'Hello from the scripted server.' }], stop: 'end_turn' };
}

function usage() {
  return {
    input_tokens: 12, output_tokens: 8,
    cache_creation_input_tokens: 0, cache_read_input_tokens: 0,
  };
}

function sendEvent(res, type, data) {
  res.write(`event: ${type}\ndata: ${JSON.stringify(Object.assign({ type }, data))}\n\n`);
}

function answerStream(res, body, answer) {
  res.writeHead(200, {
    'content-type': 'text/event-stream',
    'cache-control': 'no-cache',
    'request-id': nextId('req'),
  });
  const message = {
    id: nextId('msg'), type: 'message', role: 'assistant', model: body.model || 'claude-test',
    content: [], stop_reason: null, stop_sequence: null, usage: usage(),
  };
  sendEvent(res, 'message_start', { message });
  answer.blocks.forEach((block, index) => {
    if (block.type === 'text') {
      sendEvent(res, 'content_block_start', { index, content_block: { type: 'text', text: '' } });
      // Two deltas, as a real stream splits text.
      const cut = Math.ceil(block.text.length / 2);
      for (const part of [block.text.slice(0, cut), block.text.slice(cut)]) {
        if (part) sendEvent(res, 'content_block_delta', { index, delta: { type: 'text_delta', text: part } });
      }
    } else {
      sendEvent(res, 'content_block_start', {
        index, content_block: { type: 'tool_use', id: block.id, name: block.name, input: {} },
      });
      const json = JSON.stringify(block.input);
      const cut = Math.ceil(json.length / 2);
      for (const part of [json.slice(0, cut), json.slice(cut)]) {
        if (part) sendEvent(res, 'content_block_delta', { index, delta: { type: 'input_json_delta', partial_json: part } });
      }
    }
    sendEvent(res, 'content_block_stop', { index });
  });
  sendEvent(res, 'message_delta', {
    delta: { stop_reason: answer.stop, stop_sequence: null }, usage: { output_tokens: 8 },
  });
  sendEvent(res, 'message_stop', {});
  res.end();
}

function answerJson(res, status, value) {
  res.writeHead(status, { 'content-type': 'application/json', 'request-id': nextId('req') });
  res.end(JSON.stringify(value));
}

function handle(req, res, text) {
  record(req, text);
  const path = req.url.split('?')[0];
  let body = {};
  try { body = text ? JSON.parse(text) : {}; } catch (e) {
    return answerJson(res, 400, { type: 'error', error: { type: 'invalid_request_error', message: 'invalid JSON' } });
  }
  if (req.method === 'POST' && path === '/v1/messages/count_tokens') {
    return answerJson(res, 200, { input_tokens: Math.max(1, Math.ceil(text.length / 4)) });
  }
  if (req.method === 'POST' && path === '/v1/messages') {
    const answer = script(body);
    if (body.stream) return answerStream(res, body, answer);
    return answerJson(res, 200, {
      id: nextId('msg'), type: 'message', role: 'assistant', model: body.model || 'claude-test',
      content: answer.blocks, stop_reason: answer.stop, stop_sequence: null, usage: usage(),
    });
  }
  if (req.method === 'GET' && path.startsWith('/v1/models')) {
    return answerJson(res, 200, { data: [], has_more: false, first_id: null, last_id: null });
  }
  // Anything else Claude Code may probe at start (account or feature look-ups): an empty
  // success, so it carries on as with a plain API key.
  return answerJson(res, 200, {});
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    try {
      handle(req, res, Buffer.concat(chunks).toString('utf8'));
    } catch (e) {
      if (!res.headersSent) answerJson(res, 500, { type: 'error', error: { type: 'api_error', message: String(e) } });
      else res.end();
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  if (portPath) {
    fs.writeFileSync(`${portPath}.tmp`, `${port}\n`);
    fs.renameSync(`${portPath}.tmp`, portPath);
  }
  process.stdout.write(`PORT ${port}\n`);
});

process.on('SIGTERM', () => process.exit(0));
process.on('SIGHUP', () => process.exit(0));
if (!process.stdin.isTTY) {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
