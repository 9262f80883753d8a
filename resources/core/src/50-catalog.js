// C/E. Tools: tools detectTools loadCatalog catalogVersion serviceURLs.

// The tool catalogue: the built-in table (CatalogData) until a signed catalog from the maker's
// service replaces it.
const Catalog = (() => {
  let tools = CatalogData.tools;
  let version = CatalogData.version;
  let services = CatalogData.services;
  // A catalog's template cards, when it brings any; until then the built-in ones (Templates).
  let templates = null;

  function byId(id) {
    return tools.find((t) => t.id === id) || null;
  }

  // The ToolInfo record (requires always a list).
  function info(t) {
    const out = {
      id: t.id,
      name: t.name,
      color: t.color,
      pill: t.pill,
      requires: Array.isArray(t.requires) ? t.requires : [],
    };
    if (typeof t.blurb === "string") out.blurb = t.blurb;
    if (Json.isObject(t.detect)) out.detect = t.detect;
    return out;
  }

  // A catalog from the maker's service: {version, tools:[...], services?:[...]}. Every tool
  // needs id, name, color and pill texts; one bad tool refuses the whole catalog.
  function load(c) {
    if (!Json.isObject(c)) return { ok: false, error: "not an object" };
    if (typeof c.version !== "string" || !c.version) return { ok: false, error: "no version" };
    if (!Array.isArray(c.tools) || c.tools.length === 0) return { ok: false, error: "no tools" };
    const seen = new Set();
    for (const t of c.tools) {
      if (!Json.isObject(t) || ["id", "name", "color", "pill"].some((k) => typeof t[k] !== "string" || !t[k])) {
        return { ok: false, error: "a tool lacks id, name, color or pill" };
      }
      if (seen.has(t.id)) return { ok: false, error: "tool " + t.id + " is listed twice" };
      seen.add(t.id);
    }
    tools = c.tools;
    version = c.version;
    if (Array.isArray(c.services)) {
      const urls = c.services.filter((u) => typeof u === "string" && /^https:\/\//.test(u));
      if (urls.length) services = urls;
    }
    templates = Array.isArray(c.templates) ? c.templates.filter(Json.isObject) : null;
    bump();
    return { ok: true, version };
  }

  return {
    all: () => tools,
    byId,
    info,
    load,
    version: () => version,
    services: () => services,
    templates: () => templates,
  };
})();

expose("tools", () => Catalog.all().map(Catalog.info), "[]");

expose("detectTools", (clisText, filesText) => {
  const clis = new Set(Json.array(clisText).filter((c) => typeof c === "string"));
  const found = new Set();
  for (const names of Object.values(Json.object(filesText))) if (Array.isArray(names)) for (const n of names) if (typeof n === "string") found.add(n);
  const ids = [];
  for (const t of Catalog.all()) {
    const d = Json.isObject(t.detect) ? t.detect : {};
    const cli = typeof d.cli === "string" && clis.has(d.cli);
    const files = Array.isArray(d.files) && d.files.some((f) => typeof f === "string" && found.has(f));
    if (cli || files) ids.push(t.id);
  }
  return ids;
}, "[]");

expose("loadCatalog", (text) => {
  const c = Json.parse(Text.str(text), null);
  return Catalog.load(Json.isObject(c) && Json.isObject(c.catalog) ? c.catalog : c);
}, JSON.stringify({ ok: false, error: "internal error" }));
expose("catalogVersion", () => Catalog.version());
expose("serviceURLs", () => Catalog.services(), "[]");
