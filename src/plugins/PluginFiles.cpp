// Reading Claude Code's plugin files. Every read is forgiving: a file that is missing, cannot be
// read, is not JSON or is not a JSON object counts as an empty object; a value of the wrong type
// counts as absent; nothing is reported.
#include "plugins/PluginFiles.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "platform/ClaudeBinary.hpp"
#include "platform/Paths.hpp"
#include "platform/SafeFile.hpp"
#include "plugins/CaseText.hpp"

namespace tarvish {
namespace fs = std::filesystem;

namespace {

// Claude Code's files are small; anything bigger is not one of them.
constexpr std::size_t largestFile = 16u << 20;
// Entries one count's walk looks at, at most: a plugin's commands and agents are a handful.
constexpr std::size_t largestWalk = 20000;

const JSONValue emptyObject = JSONValue::object();

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A JSON object file, else an empty object. A FIFO or a device named like one of Claude Code's
// files is refused without waiting.
JSONValue readObject(const std::string& path) {
    auto file = SafeFile::read(path, largestFile, SafeFile::Links::follow);
    if (!file.ok()) return emptyObject;
    auto parsed = JSONValue::parse(file.bytes);
    return parsed && parsed->isObject() ? *parsed : emptyObject;
}

size_t skipBlanks(std::string_view t, size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    return i;
}

// One past the end of the JSON value that starts at `i`, found without building it: strings are
// stepped over with their escapes and brackets counted. npos when the text ends first.
size_t valueEnd(std::string_view t, size_t i) {
    if (i >= t.size()) return std::string_view::npos;
    if (t[i] == '"') {
        for (++i; i < t.size(); ++i) {
            if (t[i] == '\\') ++i;
            else if (t[i] == '"') return i + 1;
        }
        return std::string_view::npos;
    }
    if (t[i] == '{' || t[i] == '[') {
        size_t depth = 0;
        while (i < t.size()) {
            char c = t[i];
            if (c == '"') {
                i = valueEnd(t, i);
                if (i == std::string_view::npos) return i;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return std::string_view::npos;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\n' && t[i] != '\r' &&
           t[i] != '\t')
        ++i;
    return i;
}

// A marketplace manifest, read without building what is not kept: its members other than
// "plugins" parsed, and where each element of "plugins" stands in the text (a marketplace may
// list tens of thousands; only the kept ones are parsed).
struct ManifestText {
    std::string bytes;
    JSONValue rest = emptyObject;
    std::vector<std::pair<size_t, size_t>> plugins;  // [from, to) in bytes
    std::string_view plugin(size_t n) const {
        return std::string_view(bytes).substr(plugins[n].first, plugins[n].second - plugins[n].first);
    }
};

// False when the file is missing, unreadable or not a JSON object.
bool readManifest(const std::string& path, ManifestText& out) {
    auto file = SafeFile::read(path, largestFile, SafeFile::Links::follow);
    if (!file.ok()) return false;
    out.bytes = std::move(file.bytes);
    const std::string_view t = out.bytes;
    constexpr size_t none = std::string_view::npos;
    size_t i = skipBlanks(t, 0);
    if (i >= t.size() || t[i] != '{') return false;
    JSONValue::Object rest;
    i = skipBlanks(t, i + 1);
    while (i < t.size() && t[i] != '}') {
        size_t keyEnd = valueEnd(t, i);
        if (t[i] != '"' || keyEnd == none) return false;
        auto key = JSONValue::parse(t.substr(i, keyEnd - i));
        i = skipBlanks(t, keyEnd);
        if (i >= t.size() || t[i] != ':') return false;
        i = skipBlanks(t, i + 1);
        size_t end = valueEnd(t, i);
        if (end == none || !key || !key->string()) return false;
        if (*key->string() == "plugins" && t[i] == '[') {
            out.plugins.clear();
            for (size_t j = skipBlanks(t, i + 1); j + 1 < end;) {
                size_t e = valueEnd(t, j);
                if (e == none || e >= end) break;
                out.plugins.emplace_back(j, e);
                j = skipBlanks(t, e);
                if (j >= t.size() || t[j] != ',') break;
                j = skipBlanks(t, j + 1);
            }
        } else if (auto value = JSONValue::parse(t.substr(i, end - i))) {
            rest[*key->string()] = *value;
        }
        i = skipBlanks(t, end);
        if (i < t.size() && t[i] == ',') i = skipBlanks(t, i + 1);
    }
    out.rest = JSONValue(std::move(rest));
    return true;
}

JSONValue member(const JSONValue& object, std::string_view key) {
    auto value = object[key];
    return value ? *value : JSONValue();
}

bool has(const JSONValue& object, std::string_view key) { return object[key].has_value(); }

std::optional<std::string> text(const JSONValue& object, std::string_view key) { return object.stringAt(key); }

JSONValue objectAt(const JSONValue& object, std::string_view key) {
    auto value = object[key];
    return value && value->isObject() ? *value : emptyObject;
}

// Joins a relative path onto a folder; a leading "./" is dropped.
std::string join(const std::string& folder, std::string relative) {
    while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
    if (relative.empty()) return folder;
    if (folder.empty()) return relative;
    if (folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

std::optional<std::string> author(const JSONValue& value) {
    if (auto name = value.string(); name && !name->empty()) return name;
    if (value.isObject())
        if (auto name = value.stringAt("name"); name && !name->empty()) return name;
    return std::nullopt;
}

// The names in a folder; empty when it cannot be read.
std::vector<std::string> list(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// A manifest value as relative paths: a text is one, a list keeps its texts.
std::vector<std::string> paths(const JSONValue& value) {
    if (auto one = value.string()) return {*one};
    std::vector<std::string> out;
    if (const auto* items = value.arrayItems())
        for (const auto& item : *items)
            if (auto path = item.string()) out.push_back(*path);
    return out;
}

// The places one plugin's folder may send a count to: the folder itself and what lies in it.
// A path that leaves it, through a link or through "..", is not looked at, so a `commands`
// folder linked to / (or a manifest naming "../../..") cannot start a walk of the file system.
class PluginPlace {
public:
    explicit PluginPlace(const std::string& folder) {
        if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
            real_ = resolved;
            std::free(resolved);
        }
    }
    bool holds(const std::string& path) const {
        if (real_.empty()) return false;
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return false;
        std::string r = resolved;
        std::free(resolved);
        return r == real_ || (r.size() > real_.size() && r.compare(0, real_.size(), real_) == 0 &&
                              (real_.back() == '/' || r[real_.size()] == '/'));
    }

private:
    std::string real_;
};

// A JSON object file inside the plugin's folder, else an empty object.
JSONValue readObjectIn(const PluginPlace& place, const std::string& path) {
    return place.holds(path) ? readObject(path) : emptyObject;
}

int skillsIn(const PluginPlace& place, const std::string& folder) {
    if (!place.holds(folder)) return 0;
    if (exists(folder + "/SKILL.md")) return 1;
    int n = 0;
    for (const auto& name : list(folder))
        if (place.holds(folder + "/" + name + "/SKILL.md")) ++n;
    return n;
}

// Markdown files under a path in the plugin's folder. The walk lists hidden entries, never
// descends into a link, and stops after a bounded number of entries.
int mdFiles(const PluginPlace& place, const std::string& path) {
    if (!place.holds(path)) return 0;
    if (isFolder(path)) {
        int n = 0;
        size_t walked = 0;
        std::error_code ec;
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end && walked < largestWalk; it.increment(ec), ++walked) {
            std::string relative = it->path().lexically_relative(path).string();
            std::string last = it->path().filename().string();
            std::string lower = last;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (endsWith(relative, ".md") && relative[0] != '.' && lower != "readme.md") ++n;
        }
        return n;
    }
    return endsWith(path, ".md") && exists(path) ? 1 : 0;
}

void addKeys(std::set<std::string>& into, const JSONValue& object) {
    if (const auto* members = object.objectItems())
        for (const auto& [key, value] : *members) into.insert(key);
}

// Server names from a manifest value; a .json file is read for its wrapper object, else whole.
void serverNames(std::set<std::string>& into, const PluginPlace& place, const std::string& folder,
                 const JSONValue& value, const std::string& wrapper) {
    std::vector<JSONValue> items;
    if (const auto* list = value.arrayItems()) items = *list;
    else if (!value.isNull()) items.push_back(value);
    for (const auto& item : items) {
        if (auto name = item.string()) {
            if (endsWith(*name, ".json")) {
                JSONValue file = readObjectIn(place, join(folder, *name));
                auto wrapped = file[wrapper];
                addKeys(into, wrapped && wrapped->isObject() ? *wrapped : file);
            } else if (endsWith(*name, ".mcpb") || endsWith(*name, ".dxt")) {
                into.insert(*name);
            }
        } else if (item.isObject()) {
            addKeys(into, item);
        }
    }
}

int servers(const PluginPlace& place, const std::string& folder, const JSONValue& manifest, const JSONValue& entry,
            const std::string& wrapper, const std::string& fileName) {
    std::set<std::string> names;
    serverNames(names, place, folder, member(manifest, wrapper), wrapper);
    serverNames(names, place, folder, member(entry, wrapper), wrapper);
    std::string file = join(folder, fileName);
    if (isFile(file) && place.holds(file)) {
        JSONValue object = readObject(file);
        auto wrapped = object[wrapper];
        addKeys(names, wrapped && wrapped->isObject() ? *wrapped : object);
    }
    return static_cast<int>(names.size());
}

// Stable, case-insensitive order by the user's locale.
void sortByTitle(std::vector<PluginInfo>& plugins) {
    std::vector<std::pair<std::string, PluginInfo>> keyed;
    keyed.reserve(plugins.size());
    for (auto& plugin : plugins) {
        std::string key = CaseText::sortKey(plugin.title);
        keyed.emplace_back(std::move(key), std::move(plugin));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    plugins.clear();
    for (auto& [key, plugin] : keyed) plugins.push_back(std::move(plugin));
}

std::pair<std::string, std::string> splitKey(const std::string& key) {
    auto at = key.find('@');
    if (at == std::string::npos) return {key, ""};
    return {key.substr(0, at), key.substr(at + 1)};
}

}  // namespace

std::vector<std::string> PluginCounts::chips() const {
    struct Word {
        int count;
        const char* one;
        const char* many;
    };
    const Word words[] = {{skills, "skill", "skills"},
                          {commands, "command", "commands"},
                          {agents, "agent", "agents"},
                          {hooks, "hook", "hooks"},
                          {mcp, "MCP\u00A0server", "MCP\u00A0servers"},
                          {lsp, "language\u00A0server", "language\u00A0servers"}};
    std::vector<std::string> out;
    for (const auto& w : words)
        if (w.count > 0) out.push_back(std::to_string(w.count) + "\u00A0" + (w.count == 1 ? w.one : w.many));
    return out;
}

namespace PluginFiles {

const std::string& root() {
    static const std::string folder = Paths::home() + "/.claude/plugins";
    return folder;
}

PluginCounts counts(const std::string& path, const JSONValue& manifest, const JSONValue& entry) {
    PluginCounts c;
    const PluginPlace place(path);

    const std::string skillsFolder = join(path, "skills");
    const bool hasSkillsFolder = isFolder(skillsFolder);
    if (hasSkillsFolder) c.skills = skillsIn(place, skillsFolder);
    auto extra = paths(member(manifest, "skills"));
    for (auto& p : paths(member(entry, "skills"))) extra.push_back(p);
    for (const auto& relative : extra) {
        std::string folder = join(path, relative);
        if (folder != skillsFolder) c.skills += skillsIn(place, folder);
    }
    if (c.skills == 0 && !hasSkillsFolder && place.holds(join(path, "SKILL.md"))) c.skills = 1;

    JSONValue commands = member(manifest, "commands");
    if (const auto* keys = commands.objectItems()) c.commands = static_cast<int>(keys->size());
    else if (has(manifest, "commands"))
        for (const auto& relative : paths(commands)) c.commands += mdFiles(place, join(path, relative));
    else c.commands = mdFiles(place, join(path, "commands"));

    if (has(manifest, "agents"))
        for (const auto& relative : paths(member(manifest, "agents"))) c.agents += mdFiles(place, join(path, relative));
    else c.agents = mdFiles(place, join(path, "agents"));

    std::set<std::string> events;
    addKeys(events, objectAt(readObjectIn(place, join(path, "hooks/hooks.json")), "hooks"));
    if (has(manifest, "hooks")) {
        JSONValue hooks = member(manifest, "hooks");
        std::vector<JSONValue> items;
        if (const auto* list = hooks.arrayItems()) items = *list;
        else items.push_back(hooks);
        for (const auto& item : items) {
            if (auto file = item.string()) addKeys(events, objectAt(readObjectIn(place, join(path, *file)), "hooks"));
            else if (item.isObject()) addKeys(events, item);
        }
    }
    addKeys(events, member(entry, "hooks"));
    c.hooks = static_cast<int>(events.size());

    c.mcp = servers(place, path, manifest, entry, "mcpServers", ".mcp.json");
    c.lsp = servers(place, path, manifest, entry, "lspServers", ".lsp.json");
    return c;
}

PluginSnapshot load() { return load(Paths::home()); }

PluginSnapshot load(const std::string& home) {
    PluginSnapshot snap;
    const std::string pluginsRoot = home + "/.claude/plugins";
    snap.claudeFound = ClaudeBinary::find(ClaudeSearch::current(home)).has_value() || exists(pluginsRoot);

    JSONValue enabledMap = objectAt(readObject(home + "/.claude/settings.json"), "enabledPlugins");
    JSONValue installedMap = objectAt(readObject(pluginsRoot + "/installed_plugins.json"), "plugins");
    std::set<std::string> installedKeys;
    if (const auto* members = installedMap.objectItems())
        for (const auto& [key, records] : *members) installedKeys.insert(key);

    // The marketplaces, by name, and the catalogue of what they offer (bounded).
    std::map<std::string, JSONValue> catalogue;
    size_t offeredKept = 0;
    std::map<std::string, std::string> marketplaceFolders;
    JSONValue known = readObject(pluginsRoot + "/known_marketplaces.json");
    if (const auto* members = known.objectItems()) {
        for (const auto& [name, raw] : *members) {  // std::map: ascending by plain text order
            JSONValue value = raw.isObject() ? raw : emptyObject;
            PluginMarketplace market{name, name, 0};
            JSONValue sourceObject = objectAt(value, "source");
            for (const char* key : {"repo", "url", "path"}) {
                if (!has(sourceObject, key)) continue;
                if (auto s = sourceObject.stringAt(key)) market.source = *s;
                break;
            }
            if (auto location = text(value, "installLocation")) {
                // A location that is a file is the manifest itself, whatever its name: Claude Code
                // keeps a marketplace added by URL as a file without ".json".
                std::string manifestPath;
                if (endsWith(*location, ".json") || isFile(*location)) {
                    manifestPath = *location;
                } else {
                    manifestPath = join(*location, ".claude-plugin/marketplace.json");
                    marketplaceFolders[name] = *location;
                }
                ManifestText manifest;
                readManifest(manifestPath, manifest);
                std::optional<std::string> pluginRoot = objectAt(manifest.rest, "metadata").stringAt("pluginRoot");
                // The installed plugins of this marketplace are read wherever they stand.
                std::vector<std::string> installedHere;
                for (const auto& key : installedKeys)
                    if (endsWith(key, "@" + name))
                        installedHere.push_back("\"" + key.substr(0, key.size() - name.size() - 1) + "\"");
                for (size_t n = 0; n < manifest.plugins.size(); ++n) {
                    std::string_view element = manifest.plugin(n);
                    bool named = std::any_of(installedHere.begin(), installedHere.end(),
                                             [&](const std::string& quoted) { return element.find(quoted) != element.npos; });
                    if (offeredKept >= mostKept && !named) {
                        // Past the bound: counted by its entry, not read.
                        if (element.front() == '{') {
                            ++market.count;
                            ++snap.moreAvailable;
                        }
                        continue;
                    }
                    auto parsed = JSONValue::parse(element);
                    if (!parsed || !parsed->isObject()) continue;
                    JSONValue entry = *parsed;
                    auto pluginName = entry.stringAt("name");
                    if (!pluginName || pluginName->empty()) continue;
                    ++market.count;
                    std::string key = *pluginName + "@" + name;
                    bool installed = installedKeys.count(key) > 0;
                    if (!installed && !catalogue.count(key) && offeredKept >= mostKept) {
                        ++snap.moreAvailable;
                        continue;
                    }
                    if (!installed && !catalogue.count(key)) ++offeredKept;
                    if (auto source = entry.stringAt("source"); pluginRoot && source && source->rfind("./", 0) != 0)
                        entry = entry.with("source", join(*pluginRoot, *source));
                    catalogue[key] = entry;
                }
            }
            snap.marketplaces.push_back(std::move(market));
        }
    }

    // Installed plugins.
    if (const auto* members = installedMap.objectItems()) {
        for (const auto& [key, records] : *members) {
            const auto* list = records.arrayItems();
            if (!list || list->empty()) continue;
            bool allObjects = std::all_of(list->begin(), list->end(), [](const JSONValue& r) { return r.isObject(); });
            if (!allObjects) continue;
            const JSONValue* record = &list->front();
            for (const auto& r : *list)
                if (r.stringAt("scope") == std::optional<std::string>("user")) {
                    record = &r;
                    break;
                }
            auto [name, marketplace] = splitKey(key);
            auto found = catalogue.find(key);
            const JSONValue& entry = found != catalogue.end() ? found->second : emptyObject;
            std::string installPath = record->stringOr("installPath");
            JSONValue manifest = readObject(join(installPath, ".claude-plugin/plugin.json"));

            PluginInfo p;
            p.name = name;
            p.marketplace = marketplace;
            bool defaultOn = entry.boolAt("defaultEnabled").value_or(manifest.boolAt("defaultEnabled").value_or(true));
            p.title = text(entry, "displayName").value_or(text(manifest, "displayName").value_or(name));
            p.description = text(manifest, "description").value_or(text(entry, "description").value_or(""));
            p.author = author(member(manifest, "author"));
            if (!p.author) p.author = author(member(entry, "author"));
            p.category = text(entry, "category");
            p.version = text(*record, "version");
            if (!p.version) p.version = text(manifest, "version");
            p.scope = text(*record, "scope").value_or("user");
            p.enabled = enabledMap.boolAt(key).value_or(defaultOn);
            if (!installPath.empty() && isFolder(installPath)) p.counts = counts(installPath, manifest, entry);
            p.installed = true;
            snap.installed.push_back(std::move(p));
        }
    }
    sortByTitle(snap.installed);

    // What the marketplaces offer that is not installed.
    for (const auto& [key, entry] : catalogue) {
        if (installedKeys.count(key)) continue;
        auto at = key.find('@');
        if (at == std::string::npos || at == 0 || at + 1 == key.size()) continue;
        PluginInfo p;
        p.name = key.substr(0, at);
        p.marketplace = key.substr(at + 1);
        p.title = text(entry, "displayName").value_or(p.name);
        p.description = text(entry, "description").value_or("");
        p.author = author(member(entry, "author"));
        p.category = text(entry, "category");
        p.version = text(entry, "version");
        auto folder = marketplaceFolders.find(p.marketplace);
        auto source = entry.stringAt("source");
        if (source && source->find("..") == std::string::npos && folder != marketplaceFolders.end()) {
            std::string pluginFolder = join(folder->second, *source);
            if (isFolder(pluginFolder) && PluginPlace(folder->second).holds(pluginFolder))
                p.counts = counts(pluginFolder, readObject(join(pluginFolder, ".claude-plugin/plugin.json")), entry);
        }
        snap.available.push_back(std::move(p));
    }
    sortByTitle(snap.available);
    return snap;
}

const PluginSnapshot& sample() {
    static const PluginSnapshot snap = [] {
        const std::string market = "claude-plugins-official";
        auto plugin = [&](std::string name, std::string description, std::string author, std::string category,
                          PluginCounts counts, bool installed, bool enabled) {
            PluginInfo p;
            p.name = name;
            p.title = std::move(name);
            p.description = std::move(description);
            p.marketplace = market;
            p.author = std::move(author);
            p.category = std::move(category);
            p.version = "1.0.0";
            p.counts = counts;
            p.installed = installed;
            p.enabled = enabled;
            return p;
        };
        PluginSnapshot s;
        s.claudeFound = true;
        s.marketplaces.push_back({market, "anthropics/claude-plugins-official", 6});
        s.installed.push_back(plugin("github", "Official GitHub MCP server for repository management.", "GitHub",
                                     "productivity", PluginCounts{.mcp = 1}, true, true));
        s.installed.push_back(plugin("typescript-lsp", "TypeScript language server for code intelligence.",
                                     "Anthropic", "development", PluginCounts{.lsp = 1}, true, false));
        s.available.push_back(plugin("commit-commands",
                                     "Commands for git commit workflows including commit, push, and PR creation",
                                     "Anthropic", "productivity", PluginCounts{.commands = 3}, false, true));
        s.available.push_back(plugin("feature-dev",
                                     "Comprehensive feature development workflow with specialized agents for codebase "
                                     "exploration, architecture design, and quality review",
                                     "Anthropic", "development", PluginCounts{.commands = 1, .agents = 3}, false, true));
        s.available.push_back(plugin("security-guidance", "Security review for Claude-generated code.", "Anthropic",
                                     "security", PluginCounts{.hooks = 1}, false, true));
        return s;
    }();
    return snap;
}

}  // namespace PluginFiles
}  // namespace tarvish
