// I. The room: who a prompt brings in or sends away (roomChange roomApply), who takes a turn
// after Claude (roomRound), how a guest's turn reads (roomReadReply roomAside
// roomHandInstruction roomHelperInstruction welcomeInstruction), who is in the room after its
// history (roomFromEvents clearOnLaunch), and the offers to leave (leaveMay leaveNote
// leaveSplit).
//
// Room names: an API guest is its provider id whatever the model ("grok:grok-4.7" → "grok"),
// a Claude guest its model id.

const Room = (() => {
  const JOIN = /\b(join|joins|joining|come in|jump in|hop in|invite)\b/i;
  const LEAVE = /\b(leave|leaves|go away|bye|goodbye|step out|drop out|you can go|out of the chat)\b/i;
  const OFFER = "LEAVE?";

  function canonical(who) {
    const w = Text.str(who).trim();
    const head = w.split(":")[0];
    const id = head === "codex" ? "chatgpt" : head;
    return Guests.PROVIDERS.some((p) => p.id === id && p.api) ? id : w;
  }

  function strings(v) {
    return Array.isArray(v) ? v.filter((x) => typeof x === "string" && x.trim()) : [];
  }

  function add(members, who) {
    const name = canonical(who);
    if (name && !members.includes(name)) members.push(name);
  }

  function remove(members, who) {
    const name = canonical(who);
    const i = members.indexOf(name);
    if (i >= 0) members.splice(i, 1);
  }

  // Words besides the mentions in a prompt that moves guests: "@grok @gemini join us",
  // "@gemini leave". A longer prompt that only uses the word ("@grok should the leave button
  // go?") is a question, not a move.
  const MOVE_WORDS = 6;

  // The joins and leaves a prompt asks for: the guests it names, when it says join or leave.
  function change(prompt) {
    const p = Text.str(prompt);
    const named = Mentions.find(p).guests;
    if (!named.length) return { join: [], leave: [] };
    const rest = p.replace(/@[A-Za-z][A-Za-z0-9_.-]*/g, " ").split(/\s+/).filter((w) => /[A-Za-z]/.test(w));
    if (rest.length > MOVE_WORDS) return { join: [], leave: [] };
    if (LEAVE.test(p)) return { join: [], leave: named };
    if (JOIN.test(p)) return { join: named, leave: [] };
    return { join: [], leave: [] };
  }

  function apply(members, changes) {
    const out = [];
    for (const m of members) add(out, m);
    for (const j of strings(changes.join)) add(out, j);
    for (const l of strings(changes.leave)) remove(out, l);
    return out;
  }

  // Who takes a turn after Claude answers this prompt. A prompt that only moves guests in or
  // out asks nobody; one that names guests of the room is theirs (tagged: the mention round
  // answers it); a prompt already answered by the room is not answered again.
  function roundFor(prompt, members, done) {
    const p = Text.str(prompt).trim();
    if (!p || !members.length || done.includes(p)) return { guests: [], tagged: false };
    const c = change(p);
    if (c.join.length || c.leave.length) return { guests: [], tagged: false };
    const named = Mentions.find(p).guests.map(canonical).filter((g) => members.includes(g));
    if (named.length) return { guests: named, tagged: true };
    return { guests: members.slice(), tagged: false };
  }

  // A guest's turn: "PASS" passes; "HAND: <line>" raises its hand with the line it would add;
  // anything else is an answer.
  function readReply(text) {
    const t = Text.str(text).trim();
    if (/^pass[.!]?$/i.test(t)) return { kind: "pass" };
    const hand = t.match(/^(?:HAND|✋)\s*:?\s*([\s\S]*)$/);
    if (hand) return { kind: "hand", line: hand[1].trim() };
    return { kind: "answer" };
  }

  function aside(saidJson) {
    const said = Json.array(Text.str(saidJson)).filter((e) => Json.isObject(e) && Text.at(e, "text").trim());
    if (!said.length) return "";
    const lines = ["After your last reply, the guests in this chat's room said (the user saw it):"];
    for (const e of said) lines.push("- " + Mentions.fullName(Text.at(e, "who")) + ": " + Text.at(e, "text").trim());
    return lines.join("\n");
  }

  function helperInstruction() {
    return (
      "You sit in this chat's room and Claude just answered the user. Add only what is missing or wrong, in a few sentences. " +
      "If you have nothing to add, answer exactly PASS. If you have one short point that can wait, answer HAND: followed by that line."
    );
  }

  function handInstruction(line) {
    const l = Text.str(line).trim();
    return "The user gave you the word" + (l ? " for the point you raised: \"" + l + "\"" : "") + ". Make it now, briefly.";
  }

  function welcomeInstruction(name) {
    const n = Mentions.name(name);
    return "The user just invited you (" + n + ") into this chat. Say hello in one or two sentences and what you could help with here.";
  }

  // Members after the history: joins add, leaves remove, a clear empties the room. Without any
  // event the stored list stands (a room written before its history was kept).
  function fromEvents(events, stored) {
    const list = Array.isArray(events) ? events.filter(Json.isObject) : [];
    if (!list.length) {
      const out = [];
      for (const s of strings(stored)) add(out, s);
      return out;
    }
    const members = [];
    for (const e of list) {
      const kind = Text.at(e, "kind");
      const who = Text.at(e, "who");
      if (kind === "join" || kind === "welcome") add(members, who);
      else if (kind === "leave") remove(members, who);
      else if (kind === "clear") members.length = 0;
    }
    return members;
  }

  // On a plain restart the guests leave; after the application's own update they stay.
  function clearOnLaunch(events, stored, afterUpdate) {
    if (afterUpdate === "1" || afterUpdate === 1 || afterUpdate === true) return false;
    return fromEvents(events, stored).length > 0;
  }

  // A guest may offer to leave three of the user's messages after it was first asked, and
  // then again ten messages after its last offer.
  function leaveMay(sinceJoin, sinceOffer) {
    const j = Number(sinceJoin);
    const o = Number(sinceOffer);
    return Number.isFinite(j) && Number.isFinite(o) && j >= 3 && o >= 10;
  }

  function leaveNote(may, stay) {
    if (stay === true) return "The user asked you to stay in this chat: don't offer to leave.";
    if (may === true) {
      return "If this chat no longer needs you, you may end your answer with a last line " + OFFER + " to offer to leave.";
    }
    return "";
  }

  function leaveSplit(text) {
    const t = Text.str(text);
    const lines = t.replace(/\s+$/, "").split("\n");
    if (!lines.length || lines[lines.length - 1].trim().toUpperCase() !== OFFER) return { offer: false, text: t };
    lines.pop();
    return { offer: true, text: lines.join("\n").replace(/\s+$/, "") };
  }

  return {
    canonical, strings, change, apply, roundFor, readReply, aside, helperInstruction, handInstruction, welcomeInstruction,
    fromEvents, clearOnLaunch, leaveMay, leaveNote, leaveSplit,
  };
})();

expose("roomChange", (prompt) => Room.change(prompt), "{\"join\":[],\"leave\":[]}");
expose("roomApply", (members, changes) => Room.apply(Room.strings(Json.array(Text.str(members))), Json.object(Text.str(changes))), "[]");
expose("roomRound", (prompt, members, done) => {
  const m = Room.strings(Json.array(Text.str(members))).map(Room.canonical);
  return Room.roundFor(prompt, m, Room.strings(Json.array(Text.str(done))).map((d) => d.trim()));
}, "{\"guests\":[],\"tagged\":false}");
expose("roomReadReply", (text) => Room.readReply(text), "{\"kind\":\"answer\"}");
expose("roomAside", (said) => Room.aside(said));
expose("roomHandInstruction", (line) => Room.handInstruction(line));
expose("roomHelperInstruction", () => Room.helperInstruction());
expose("welcomeInstruction", (name) => Room.welcomeInstruction(name));
expose("roomFromEvents", (events, stored) => Room.fromEvents(Json.array(Text.str(events)), Json.array(Text.str(stored))), "[]");
expose("clearOnLaunch", (events, stored, afterUpdate) =>
  Room.clearOnLaunch(Json.array(Text.str(events)), Json.array(Text.str(stored)), afterUpdate) ? "1" : "");
expose("leaveMay", (sinceJoin, sinceOffer) => (Room.leaveMay(sinceJoin, sinceOffer) ? "1" : ""));
expose("leaveNote", (may, stay) => Room.leaveNote(may, stay));
expose("leaveSplit", (text) => Room.leaveSplit(text), "{\"offer\":false,\"text\":\"\"}");
