// M. Outside terminals: what the /tarvish slash command does in a chat that runs in an outside
// terminal. The native side keeps one remembered text; slashTarvish turns it into the choice in
// force ("app": move the chat into a tab at once, "terminal": leave it where it is, anything
// else: ask with the move-in invite), and slashRemember turns the user's answer into the text to
// keep ("" removes it, so the next /tarvish asks again).

const Outside = (() => {
  const CHOICES = ["app", "terminal"];

  // The choice in force for what was stored: only a known choice is acted on without asking.
  function choiceInForce(stored) {
    const text = typeof stored === "string" ? stored.trim() : "";
    return CHOICES.includes(text) ? text : "ask";
  }

  // What to keep after the user answered: the choice itself when they asked for it to be
  // remembered, else nothing.
  function toRemember(choice, remember) {
    if (remember !== true) return "";
    return CHOICES.includes(choice) ? choice : "";
  }

  return { choiceInForce, toRemember };
})();

expose("slashTarvish", (stored) => Outside.choiceInForce(stored));
expose("slashRemember", (choice, remember) => Outside.toRemember(choice, remember));
