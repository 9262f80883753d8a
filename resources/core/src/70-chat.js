// G. Chat tests: what the chat marks on the transcript's items and the wording of the lines it
// adds: asksUser stepFailed splitFences roomEventText.

const Chat = (() => {
  // Markdown and quoting that may close a sentence: "**Ready?**", "(or not?)", "“Ship it?”".
  const CLOSERS = /[\s*_`)\]"'”’»>]+$/;
  // A line of a list that follows a question: "1. Postgres", "- SQLite", "• both".
  const LIST_ITEM = /^\s*(?:[-*•]|\d+[.)])\s+\S/;
  // An offer worded without a question mark.
  const OFFER = /^(?:let me know\b|tell me\b|just say\b|say the word\b)/i;

  // Claude's text ends its turn on a question to the user: its last line (or, when it ends on a
  // list of options, the line before the list) ends with "?" or is an explicit offer. Text in a
  // code block never counts.
  function asksUser(text) {
    const s = Text.str(text).replace(/```[\s\S]*?(?:```|$)/g, "\n");
    const lines = s.split("\n").map((l) => l.trim()).filter((l) => l !== "");
    let i = lines.length - 1;
    while (i > 0 && LIST_ITEM.test(lines[i])) i -= 1;
    if (i < 0) return false;
    const last = lines[i].replace(CLOSERS, "");
    if (last.endsWith("?")) return true;
    const sentences = last.split(/(?<=[.!?])\s+/);
    return OFFER.test(sentences[sentences.length - 1]);
  }

  // The texts Claude Code writes as a tool's result when the user refused or stopped the call:
  // those are the user's choice, not a failure.
  const REFUSED = [
    /^The user doesn't want to proceed with this tool use\./,
    /^The user doesn't want to take this action right now\./,
    /^\[Request interrupted by user/,
    /^User rejected /,
  ];

  // A tool result that came back as an error counts as a failed step unless it is empty or the
  // user refused the call.
  function stepFailed(resultText) {
    const s = Text.str(resultText).trim();
    return s !== "" && !REFUSED.some((re) => re.test(s));
  }

  // Claude's reply cut at its Markdown code fences: plain parts and code parts in order. A code
  // part holds the lines between the fences (the language word dropped); an unclosed fence
  // runs to the end. Plain parts that are only white space are left out.
  function splitFences(text) {
    const lines = Text.str(text).split("\n");
    const parts = [];
    let plain = [];
    let code = null;
    const flushPlain = () => {
      const t = plain.join("\n").replace(/^\n+|\s+$/g, "");
      if (t.trim() !== "") parts.push({ code: false, text: t });
      plain = [];
    };
    for (const line of lines) {
      const fence = /^\s*```/.test(line);
      if (code === null) {
        if (fence) {
          flushPlain();
          code = [];
        } else {
          plain.push(line);
        }
      } else if (fence && /^\s*```\s*$/.test(line)) {
        parts.push({ code: true, text: code.join("\n") });
        code = null;
      } else {
        code.push(line);
      }
    }
    if (code !== null) parts.push({ code: true, text: code.join("\n") });
    flushPlain();
    return parts;
  }

  const NAMES = { chatgpt: "ChatGPT", codex: "ChatGPT", grok: "Grok", gemini: "Gemini", claude: "Claude" };

  // A guest's name as people read it: "grok:grok-4.7" → "Grok".
  function guestName(who) {
    const id = Text.str(who).split(":")[0].trim();
    if (Object.prototype.hasOwnProperty.call(NAMES, id.toLowerCase())) return NAMES[id.toLowerCase()];
    return id ? id.charAt(0).toUpperCase() + id.slice(1) : "A guest";
  }

  // The line the chat shows for a room event. A welcome is worded as the user's own message.
  function roomEventText(kind, who) {
    const k = Text.str(kind);
    const id = Text.str(who).split(":")[0].trim();
    if (k === "welcome") return "Hi @" + id + ", welcome to the chat";
    if (k === "join") return guestName(who) + " joined the chat";
    if (k === "leave") return guestName(who) + " left the chat";
    if (k === "clear") return "Guests left when Tarvish restarted";
    return "";
  }

  return { asksUser, stepFailed, splitFences, roomEventText };
})();

expose("asksUser", (text) => Chat.asksUser(text));
expose("stepFailed", (text) => Chat.stepFailed(text));
expose("splitFences", (text) => Chat.splitFences(text), "[]");
expose("roomEventText", (kind, who) => Chat.roomEventText(kind, who));
