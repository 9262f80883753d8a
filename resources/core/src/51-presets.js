// C. Preset buttons of tools: presets presetItems toolSecrets secretSetupItem.

// Preset buttons of a tool: its catalogue presets, or the user's edited list for that tool.
// Preset ids are "<tool>.<id>" so that the tool can be read back from any button id.
const Presets = (() => {
  function forTool(toolId, overrides) {
    const tool = Catalog.byId(toolId);
    const mine = Json.isObject(overrides) ? overrides[toolId] : undefined;
    let list = null;
    if (Array.isArray(mine)) list = mine;
    else if (Json.isObject(mine) && Array.isArray(mine.buttons)) list = mine.buttons;
    if (!list) list = tool && Array.isArray(tool.presets) ? tool.presets : [];
    const out = [];
    for (const p of list) {
      if (!Json.isObject(p) || Act.problem(p.action)) continue;
      const own = typeof p.id === "string" && p.id ? p.id.replace(new RegExp("^" + toolId + "\\."), "") : hash(Json.canonical(p.action));
      const b = Object.assign({}, p, { id: toolId + "." + own, tool: toolId, scope: "user" });
      if (typeof b.label !== "string" || !b.label) b.label = Items.labelFor(b.action);
      if (!Array.isArray(b.needsKeys) && tool && Array.isArray(tool.secrets) && p.action.type === "runCommand") {
        b.needsKeys = tool.secrets.slice();
      }
      out.push(b);
    }
    return out;
  }

  function item(button, kind, source) {
    const [key, icon] = Items.look(button.action);
    return Items.make({
      id: "p:" + button.id,
      key,
      label: button.label,
      icon: typeof button.icon === "string" ? button.icon : icon,
      target: Text.at(button.action, "url") || Text.at(button.action, "path") || Text.at(button.action, "command"),
      action: button.action,
      kind,
      review: false,
      source,
      buttonId: button.id,
      needsKeys: button.needsKeys,
    });
  }

  function secrets(toolId) {
    const t = Catalog.byId(toolId);
    return t && Array.isArray(t.secrets) ? t.secrets.filter((s) => typeof s === "string") : [];
  }

  // The item that asks for one missing key of a tool and keeps it in the keyring.
  function setupItem(toolId, env) {
    const t = Catalog.byId(toolId);
    if (!ENV_NAME_RE.test(env)) return null;
    const action = { type: "envValue", name: env, destination: { kind: "keychain" } };
    const help = t && Json.isObject(t.help) ? t.help[env] : undefined;
    if (typeof help === "string" && /^https:\/\//.test(help)) action.helpUrl = help;
    return Items.make({
      id: "setup:" + toolId + ":" + env,
      key: "add-key",
      label: "Add " + env,
      icon: "key",
      target: env,
      action,
      kind: "setup",
      review: false,
      source: "catalog",
      buttonId: toolId + ".setup",
    });
  }

  return { forTool, item, secrets, setupItem };
})();

expose("presets", (tool, overrides) => Presets.forTool(Text.str(tool), Json.parse(overrides, {})), "[]");

expose("presetItems", (tool, overrides) =>
  Presets.forTool(Text.str(tool), Json.parse(overrides, {})).map((b) => Presets.item(b, "tool", "catalog")).filter((i) => i), "[]");

expose("toolSecrets", (tool) => Presets.secrets(Text.str(tool)), "[]");
expose("secretSetupItem", (tool, env) => Presets.setupItem(Text.str(tool), Text.str(env)));
