// N. To-dos: todos todoAction dismissTodo.

// Every card waiting on a bar is a to-do (the phone lists them); its id is the card's id.
const Todos = {
  list() {
    const waiting = [];
    for (const t of Sessions.tabs.values()) {
      const v = Queue.view(t);
      for (const e of t.queue) {
        if (t.screenHidden.has(e.id)) continue;
        const first = e.items[0];
        const ask = t.asks.get(e.id);
        const row = {
          id: e.id,
          session: t.id,
          question: e.question || e.title,
          cta: e.cta,
          detail: e.detail,
          project: Paths.base(t.project),
          path: t.project,
          // The action's type as text, as the phone reads it ("updateApp" marks the update).
          action: first && first.action && typeof first.action.type === "string" ? first.action.type : "",
          // A card shown or queued waits on the user; one being carried out is running.
          state: ask && Queue.askState(t, ask) === "running" ? "running" : "waiting",
          from: e.from === "claude" ? "claude" : "bar",
          at: e.at,
        };
        if (v.current && v.current.id === e.id) row.live = true;
        waiting.push(row);
      }
    }
    waiting.sort((a, b) => a.at - b.at);
    const history = Queue.history.slice().reverse().map((a) => ({ id: a.id, session: a.session, question: a.question, state: a.state, why: a.why, at: a.at }));
    return { waiting, history };
  },
};

expose("todos", () => Todos.list(), JSON.stringify({ waiting: [], history: [] }));
expose("todoAction", (id) => {
  const found = Queue.find(Text.str(id));
  if (!found) return "";
  return { session: found.t.id, item: found.item || found.entry.items[0] };
});
expose("dismissTodo", (id) => dismissId(Text.str(id)));
