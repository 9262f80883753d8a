// E. New projects: templateCards startProject.

// The template cards of the new-project sheet and what a card's answers make: the project's
// CLAUDE.md, its .gitignore and Claude's first prompt. A catalog's "templates" replace the
// built-in cards. A card: {id, title, sub, time, level, image_sha256, min_app?, fields, optional};
// a field: {key, label, type?, placeholder?, hint?, required?, only_when?, options?, max?, extra?};
// an extra: {id, title, tools:[{does}], ...}. Every field that names an extra is asked only
// while that extra is ticked, so each card's extras must be offered in its "optional".
const Templates = (() => {
  const field = (key, label, more) => Object.assign({ key, label }, more || {});
  const yesNo = ["Yes", "No", "Help me decide"];

  const BUILTIN = [
    {
      id: "website", title: "Website", sub: "A site for you, your work or your business.",
      time: "About 10 min", level: "Easy", image_sha256: "",
      fields: [
        field("project_name", "Project name", { required: true, placeholder: "A short name for this project" }),
        field("about", "What is it about?", { type: "textarea", required: true, hint: "A few sentences are enough." }),
        field("style", "Sites whose look you like", { type: "url-list", max: 3 }),
        field("has_logo", "Do you have a logo?", { type: "yes-no-help", options: yesNo }),
        field("logo_note", "Where is the logo?", { only_when: { has_logo: "Yes" }, placeholder: "A link or a file name" }),
        field("form_email", "Where should messages go?", { extra: "contact", placeholder: "you@example.com", required: true }),
      ],
      optional: [
        { id: "contact", title: "Contact form", tools: [{ does: "Visitors can write to you from the site" }] },
      ],
    },
    {
      id: "shop", title: "Shop", sub: "Sell a few products online.",
      time: "About 20 min", level: "Medium", image_sha256: "",
      fields: [
        field("project_name", "Shop name", { required: true, placeholder: "What the shop is called" }),
        field("products", "What do you sell?", { type: "textarea", required: true }),
        field("style", "Shops whose look you like", { type: "url-list", max: 2 }),
        field("ships", "Do you ship physical goods?", { type: "yes-no-help", options: yesNo, required: true }),
        field("countries", "Where do you ship to?", { only_when: { ships: "Yes" } }),
        field("payments", "Which payment provider?", { extra: "payments", placeholder: "Stripe", hint: "Claude sets it up in test mode." }),
      ],
      optional: [
        { id: "payments", title: "Card payments", tools: [{ does: "Checkout with a payment provider" }] },
      ],
    },
    {
      id: "app", title: "App", sub: "A small web app that does one thing well.",
      time: "About 30 min", level: "Advanced", image_sha256: "",
      fields: [
        field("project_name", "App name", { required: true, placeholder: "A short name for this project" }),
        field("does", "What should it do?", { type: "textarea", required: true }),
        field("style", "Apps whose look you like", { type: "url-list", max: 1 }),
        field("accounts", "Do people sign in?", { type: "yes-no-help", options: yesNo }),
        field("sign_in", "How do they sign in?", { only_when: { accounts: "Yes" }, placeholder: "Email, Google…" }),
        field("data_kind", "What does it keep?", { extra: "database", type: "textarea" }),
      ],
      optional: [
        { id: "database", title: "Database", tools: [{ does: "Keeps your data between visits" }] },
      ],
    },
  ];

  // "1.2.10" as numbers; a piece that is not a number counts as 0.
  function older(a, b) {
    const pa = String(a).split(".").filter(Boolean).map((p) => parseInt(p, 10) || 0);
    const pb = String(b).split(".").filter(Boolean).map((p) => parseInt(p, 10) || 0);
    for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
      const x = pa[i] || 0;
      const y = pb[i] || 0;
      if (x !== y) return x < y;
    }
    return false;
  }

  // The cards this build can show: a card that asks for a newer application is left out.
  function cards(appVersion) {
    const all = Catalog.templates() || BUILTIN;
    const app = Text.str(appVersion);
    return all.filter((c) => typeof c.min_app !== "string" || !c.min_app || !app || !older(app, c.min_app));
  }

  function byId(id) {
    return (Catalog.templates() || BUILTIN).find((c) => c.id === id) || null;
  }

  const GITIGNORE = [".env", ".env.local", ".env*.local", "node_modules/", ".vercel", ".DS_Store"].map((l) => l + "\n").join("");

  function answerText(v) {
    if (typeof v === "string") return v.trim();
    if (Array.isArray(v)) return v.filter((x) => typeof x === "string" && x.trim()).map((x) => x.trim()).join(", ");
    return "";
  }

  // CLAUDE.md: the card, then each answered question of the ticked extras and the card, then
  // the extras.
  function claudeMD(card, name, answers) {
    const ticked = new Set(Array.isArray(answers.extras) ? answers.extras.filter((x) => typeof x === "string") : []);
    const lines = ["# " + name, ""];
    lines.push("A " + Text.at(card, "title").toLowerCase() + " made from the Tarvish template \"" + Text.at(card, "id") + "\".");
    if (Text.at(card, "sub")) lines.push(Text.at(card, "sub"));
    lines.push("", "## What the owner told us", "");
    for (const f of Array.isArray(card.fields) ? card.fields : []) {
      if (!Json.isObject(f) || f.key === "project_name") continue;
      if (typeof f.extra === "string" && !ticked.has(f.extra)) continue;
      const value = f.type === "url-list" ? answerText(answers.style_links) : answerText(answers[Text.at(f, "key")]);
      if (value) lines.push("- " + Text.at(f, "label") + " " + value);
    }
    const extras = (Array.isArray(card.optional) ? card.optional : []).filter((o) => Json.isObject(o) && ticked.has(o.id));
    if (extras.length) {
      lines.push("", "## Also build", "");
      for (const o of extras) lines.push("- " + Text.at(o, "title"));
    }
    return lines.join("\n") + "\n";
  }

  function start(templateId, answers) {
    const name = answerText(answers.project_name);
    const folder = ProjectNames.folder(name) || "new-project";
    // A blank project: the cheapest answer, asked on every redraw of the form for its folder.
    if (templateId === "blank" || templateId === "") {
      return { ok: true, folder, files: { "CLAUDE.md": "# " + (name || folder) + "\n", ".gitignore": GITIGNORE }, prompt: "" };
    }
    const card = byId(templateId);
    if (!card) return { ok: false, error: "That template isn't available." };
    return {
      ok: true,
      folder,
      files: { "CLAUDE.md": claudeMD(card, name || folder, answers), ".gitignore": GITIGNORE },
      prompt: "Read CLAUDE.md and build this " + Text.at(card, "title").toLowerCase() + ". Ask me before anything that costs money.",
    };
  }

  return { cards, start, older };
})();

expose("templateCards", (appVersion) => Templates.cards(appVersion), "[]");
expose("startProject", (templateId, answersText) => Templates.start(Text.str(templateId), Json.object(Text.str(answersText))),
  JSON.stringify({ ok: false, error: "Something went wrong" }));
