// E. Configuration: parseConfig serializeConfig.

// config.json is pretty-printed JSON; every key survives a load and a save.
expose("parseConfig", (text) => Json.object(Text.str(text)), "{}");
expose("serializeConfig", (text) => {
  const v = Json.parse(Text.str(text), undefined);
  return v === undefined ? "" : JSON.stringify(v, null, 2) + "\n";
});
