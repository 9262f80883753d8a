/*
 * Runs a JavaScript file in a JavaScriptCore context and offers the functions of its global
 * Tarvish object as C++ methods. Most methods turn their arguments into text or JSON, call the
 * script through str and invoke, and decode the text that comes back, with a plain default when it
 * has another shape. In the other direction the script calls two host functions, which find the
 * engine through a shared Link that the destructor clears. Change reports are gathered by
 * hostChanged and handed out together by deliverChanges in one signal.
 */
#include "core/CoreEngine.hpp"

#include <dlfcn.h>
#include <jsc/jsc.h>

#include <exception>

#include "core/PlainStretch.hpp"
#include "core/RecordCodec.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Guarded.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace tarvish {

// The engine as the host functions and posted notices see it: cleared by the destructor.
struct CoreEngine::Link {
    CoreEngine* engine = nullptr;
};

namespace {

constexpr const char* scriptFileName = "tarvish-core.js";
constexpr const char* jsErrorPrefix = "Tarvish core JS error: ";

using LinkPtr = std::shared_ptr<CoreEngine::Link>;

// Each host function owns its own heap copy of the shared pointer, given back here when
// JavaScriptCore drops the function. That may happen after the engine is gone; the copy keeps the
// Link, not the engine, alive until then.
void freeLink(gpointer data) { delete static_cast<LinkPtr*>(data); }

// Every uncaught script exception: one log line, and the exception goes no further (the call
// that raised it answers undefined).
void onException(JSCContext*, JSCException* exception, gpointer) {
    // JavaScriptCore calls this through C code, which a C++ exception must not cross, so the body
    // of this and of the other callbacks runs inside guarded.
    guarded("script exception report", [exception] {
        std::string text = exception ? Text::takeGString(jsc_exception_to_string(exception)) : "?";
        if (exception && jsc_exception_get_line_number(exception) > 0) {
            text += " (line " + std::to_string(jsc_exception_get_line_number(exception)) + ")";
        }
        systemLog(jsErrorPrefix + text);
    });
}

void hostChangedCallback(JSCValue* tab, gpointer data) {
    guarded("change notice", [tab, data] {
        auto& link = *static_cast<LinkPtr*>(data);
        if (!link->engine) return;
        // A text names the one tab whose bar changed; anything else (none, "") is every tab.
        std::string id;
        if (tab && jsc_value_is_string(tab)) {
            char* text = jsc_value_to_string(tab);
            id = text ? text : "";
            g_free(text);
        }
        link->engine->hostChanged(id);
    });
}

JSCValue* hostResolvePathCallback(const char* sessionId, const char* path, gpointer data) {
    // The answer has to be made in the context of the script that is calling, and that context is
    // known only while the call runs.
    JSCContext* ctx = jsc_context_get_current();
    auto answer = guarded("path question", std::optional<std::string>(), [&] {
        auto& link = *static_cast<LinkPtr*>(data);
        return link->engine ? link->engine->hostResolvePath(sessionId ? sessionId : "", path ? path : "")
                            : std::nullopt;
    });
    // With no engine, no resolver or no path found, the script sees undefined, which it can tell
    // from an empty path.
    return answer ? jsc_value_new_string(ctx, answer->c_str()) : jsc_value_new_undefined(ctx);
}

std::string readScript(const std::string& path) { return AtomicFile::read(path).bytes; }

std::string jsonArray(const std::vector<JSONValue>& list) { return JSONValue(JSONValue::Array(list)).json(); }

std::string jsonTexts(const std::vector<std::string>& list) {
    JSONValue::Array a(list.begin(), list.end());
    return JSONValue(std::move(a)).json();
}

// Readings of an answer (the answer is always text).
std::optional<std::vector<JSONValue>> readList(const std::string& answer) {
    auto v = JSONValue::parse(answer);
    // None means that the answer was no list at all, which differs from an empty list;
    // sessionButtonsAfterHook depends on the difference.
    if (!v || !v->isArray()) return std::nullopt;
    return *v->arrayItems();
}

// Entries that are not text are passed over and the rest kept: ["a", 1, "b"] gives a and b. An
// answer that is no list gives an empty result.
std::vector<std::string> readTextList(const std::string& answer) {
    std::vector<std::string> out;
    auto list = readList(answer);
    if (!list) return out;
    for (const auto& e : *list) {
        if (auto s = e.string()) out.push_back(std::move(*s));
    }
    return out;
}

template <typename Record>
std::vector<Record> readRecordList(const std::string& answer) {
    std::vector<Record> out;
    auto list = readList(answer);
    if (!list) return out;
    for (const auto& e : *list) {
        auto record = Record::decode(e);
        // Unlike in readTextList, one record that cannot be decoded empties the whole result, so a
        // caller never works with a list that has silently lost an entry.
        if (!record) return {};
        out.push_back(std::move(*record));
    }
    return out;
}

}  // namespace

std::optional<CoreEngine::Page> CoreEngine::Page::decode(const JSONValue& value) {
    records::Reader r(value);
    Page page;
    page.question = r.text("question");
    page.cta = r.text("cta");
    page.needsPage = r.boolean("needsPage");
    page.isForm = r.boolean("isForm");
    page.inlineEnv = r.boolean("inlineEnv");
    if (!r.ok()) return std::nullopt;
    return page;
}

CoreEngine::CoreEngine() : CoreEngine(Paths::resources() + "/" + scriptFileName) {}

CoreEngine::CoreEngine(std::string scriptPath) : scriptPath_(std::move(scriptPath)), link_(std::make_shared<Link>()) {
    // The Link must point here before load, because the script may call the host functions while
    // it is still being evaluated.
    link_->engine = this;
    load();
}

CoreEngine::~CoreEngine() {
    // Cleared first, so that a host function or a notice that outlives this object finds no engine
    // rather than one being taken apart.
    link_->engine = nullptr;
    if (offerPattern_) g_regex_unref(offerPattern_);
    if (api_) g_object_unref(api_);
    if (ctx_) g_object_unref(ctx_);
}

void CoreEngine::claimMainThread() {
    // Returning before the static below leaves it unset, so an engine made on another thread does
    // not use up the one attempt; a later call on the main thread still makes it.
    if (!MainQueue::onMainThread()) return;
    // A function-local static runs its initialiser once for the process, however many engines are
    // made, and a failed lookup is not repeated either.
    static const bool claimed = [] {
        // WTF's set-up of the main thread, which JavaScriptCore exports for WebKit; run by WebKit
        // itself when it starts first.
        using SetUp = void (*)();
        // The function is looked up by its mangled C++ name among the libraries already loaded. A
        // library that does not export it gives null here instead of keeping the application from
        // starting.
        auto setUp = reinterpret_cast<SetUp>(::dlsym(RTLD_DEFAULT, "_ZN3WTF20initializeMainThreadEv"));
        if (!setUp) {
            systemLog("Tarvish: JavaScriptCore does not name its main thread; web pages may not load");
            return false;
        }
        setUp();
        return true;
    }();
    (void)claimed;
}

void CoreEngine::load() {
    claimMainThread();
    ctx_ = jsc_context_new();
    // The handler is in place before the script is evaluated, so errors raised while it loads are
    // logged like those of later calls.
    jsc_context_push_exception_handler(ctx_, onException, nullptr, nullptr);

    // The host object exists before the script runs, so the script may use it while loading.
    setHost(ctx_,
            jsc_value_new_function(ctx_, "changed", G_CALLBACK(hostChangedCallback), new LinkPtr(link_), freeLink,
                                   G_TYPE_NONE, 1, JSC_TYPE_VALUE),
            jsc_value_new_function(ctx_, "resolvePath", G_CALLBACK(hostResolvePathCallback), new LinkPtr(link_),
                                   freeLink, JSC_TYPE_VALUE, 2, G_TYPE_STRING, G_TYPE_STRING));

    std::string source = readScript(scriptPath_);
    // An empty source counts as missing, yet the steps below still run. api_ is then a value that
    // is not an object, the case version() tests for.
    loaded_ = !source.empty();
    if (!loaded_) systemLog("Tarvish: core script missing at " + scriptPath_);
    std::string uri = "file://" + scriptPath_;
    // The URI and the first line number 1 make the lines that onException reports match the lines
    // of the script file.
    JSCValue* result = jsc_context_evaluate_with_source_uri(ctx_, source.c_str(), static_cast<gssize>(source.size()),
                                                            uri.c_str(), 1);
    if (result) g_object_unref(result);
    api_ = jsc_context_get_value(ctx_, "Tarvish");
}

// Takes over the caller's references to both functions. The host object holds its own once the
// properties are set, so the ones passed in are released here and must not be used by the caller
// afterwards.
void CoreEngine::setHost(JSCContext* ctx, JSCValue* changed, JSCValue* resolvePath) {
    JSCValue* host = jsc_value_new_object(ctx, nullptr, nullptr);
    jsc_value_object_set_property(host, "changed", changed);
    jsc_value_object_set_property(host, "resolvePath", resolvePath);
    jsc_context_set_value(ctx, "__tarvishHost", host);
    g_object_unref(changed);
    g_object_unref(resolvePath);
    g_object_unref(host);
}

void CoreEngine::hostChanged(const std::string& tab) {
    // Reports gathered before one notice: the tabs they name, or every tab once any names none.
    if (tab.empty())
        pendingAll_ = true;
    else
        pendingTabs_.insert(tab);
    // The signal is not emitted here, because the script is still inside the call that reported
    // the change; deliverChanges emits it.
    notice_.request();
}

// Turns the gathered reports into one signal. Reports for a, b and a again give the set {a, b}; a
// report for a followed by one without a name gives no set, which means every tab. Handlers read
// the result from changedTabs_ while the signal runs.
void CoreEngine::deliverChanges() {
    std::optional<std::set<std::string>> tabs;
    if (!pendingAll_) tabs = std::move(pendingTabs_);
    // Both fields are reset before the signal, so a report made by a handler belongs to the next
    // notice. The clear is also needed after the move, which leaves the set in an unspecified
    // state.
    pendingTabs_.clear();
    pendingAll_ = false;
    changedTabs_ = std::move(tabs);
    std::weak_ptr<Link> weak = link_;
    changed.emit();
    // A handler may have destroyed the engine.
    if (auto link = weak.lock(); link && link->engine) link->engine->changedTabs_.reset();
}

std::optional<std::string> CoreEngine::hostResolvePath(const std::string& sessionId, const std::string& path) {
    if (!resolvePath) return std::nullopt;
    return resolvePath(sessionId, path);
}

std::string CoreEngine::string(std::string_view name, std::initializer_list<Arg> args) {
    return str(name, std::vector<Arg>(args));
}

std::string CoreEngine::string(std::string_view name, const std::vector<Arg>& args) { return str(name, args); }

// Differs from str for a script function that returns nothing: here undefined and null become
// none, while str gives their text, "undefined" or "null". Use this one where no answer has a
// meaning of its own.
std::optional<std::string> CoreEngine::answer(std::string_view name, const std::vector<Arg>& args) {
    return invoke(ctx_, api_, name, args, true);
}

// Only a call without a result gives "". A function that returns nothing gives the text
// "undefined", which is not valid JSON, so the callers that parse the answer fall back to their
// defaults.
std::string CoreEngine::str(std::string_view name, const std::vector<Arg>& args) {
    return invoke(ctx_, api_, name, args).value_or("");
}

// Every call into the script object passes through here. Each argument becomes a new script value
// in the order given, and those references are held until the call has returned and are then
// released. Text goes out and comes back with its length, and a result of another type is turned
// into text by the script's own rules.
std::optional<std::string> CoreEngine::invoke(JSCContext* ctx, JSCValue* object, std::string_view name,
                                              const std::vector<Arg>& args, bool noneForNothing) {
    std::vector<JSCValue*> params;
    params.reserve(args.size());
    for (const auto& arg : args) {
        const auto& v = arg.value();
        if (auto* s = std::get_if<std::string>(&v)) {
            // Strings cross as UTF-8 with a length, so an embedded NUL does not cut them.
            GBytes* bytes = g_bytes_new(s->data(), s->size());
            params.push_back(jsc_value_new_string_from_bytes(ctx, bytes));
            g_bytes_unref(bytes);
        } else if (auto* b = std::get_if<bool>(&v)) {
            params.push_back(jsc_value_new_boolean(ctx, *b));
        } else if (auto* d = std::get_if<double>(&v)) {
            params.push_back(jsc_value_new_number(ctx, *d));
        } else {
            params.push_back(jsc_value_new_null(ctx));
        }
    }
    std::string method(name);
    JSCValue* result = jsc_value_object_invoke_methodv(object, method.c_str(), static_cast<guint>(params.size()),
                                                      params.empty() ? nullptr : params.data());
    for (auto* p : params) g_object_unref(p);
    if (!result) return std::nullopt;
    std::optional<std::string> answer;
    if (jsc_value_is_string(result)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(result);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GLib may give a null pointer for empty bytes, and a std::string must not be built from
        // null.
        answer = std::string(data ? data : "", size);
        g_bytes_unref(bytes);
    } else if (!noneForNothing || (!jsc_value_is_undefined(result) && !jsc_value_is_null(result))) {
        answer = Text::takeGString(jsc_value_to_string(result));
    }
    g_object_unref(result);
    return answer;
}

std::string CoreEngine::version() {
    // When the script defined no Tarvish object there is no property to ask for, so the text of
    // the value itself is returned, such as "undefined".
    if (!jsc_value_is_object(api_)) return Text::takeGString(jsc_value_to_string(api_));
    JSCValue* v = jsc_value_object_get_property(api_, "version");
    if (!v) return "?";
    std::string text = Text::takeGString(jsc_value_to_string(v));
    g_object_unref(v);
    return text;
}

// --- Sessions and bar state ---

void CoreEngine::openSession(const std::string& sessionId, const std::string& projectPath) {
    str("openSession", {sessionId, projectPath});
}
void CoreEngine::closeSession(const std::string& sessionId) { str("closeSession", {sessionId}); }
void CoreEngine::setActive(const std::string& sessionId) { str("setActive", {sessionId}); }
void CoreEngine::setBusy(bool busy) { str("setBusy", {busy}); }
void CoreEngine::claudeRunning(const std::string& sessionId) { str("claudeRunning", {sessionId}); }

// The counter goes up for each request, also when the answer does not decode and the empty bar is
// returned in its place.
BarModel CoreEngine::bar(const std::string& sessionId) {
    ++barsBuilt_;
    auto bar = BarModel::decode(std::string_view(str("bar", {sessionId})));
    return bar ? std::move(*bar) : BarModel::empty();
}

std::string CoreEngine::lastAsk(const std::string& sessionId) { return str("lastAsk", {sessionId}); }

void CoreEngine::markAsk(const std::string& id, const std::string& state, const std::string& detail) {
    str("markAsk", {id, state, detail});
}
void CoreEngine::completed(const std::string& id) { str("completed", {id}); }
void CoreEngine::dismiss(const std::string& id) { str("dismiss", {id}); }
std::string CoreEngine::debug(const std::string& sessionId) { return str("debug", {sessionId}); }

// --- Hooks, terminal and transcript ---

void CoreEngine::hook(const std::string& sessionId, const std::string& payloadJSON) {
    str("hook", {sessionId, payloadJSON});
}
void CoreEngine::hook(const std::string& sessionId, const JSONValue& payload) { hook(sessionId, payload.json()); }

std::vector<JSONValue> CoreEngine::sessionButtonsAfterHook(const std::vector<JSONValue>& buttons,
                                                           const JSONValue& payload) {
    auto list = readList(str("sessionButtonsAfterHook", {jsonArray(buttons), payload.json()}));
    // An answer that is no list leaves the buttons as they were, so a script failure does not wipe
    // them. An empty list is a real answer and does remove them.
    return list ? std::move(*list) : buttons;
}

// Long chunks are shortened before they cross into the script; those below the sum of the two
// PlainStretch limits go whole. An empty result from shortened means that nothing was cut, and the
// original chunk is used.
void CoreEngine::output(const std::string& sessionId, const std::string& chunk) {
    std::string shorter;
    if (chunk.size() >= PlainStretch::leftOutAtLeast + PlainStretch::keptEnd) {
        // The pattern is asked for at the first long chunk and kept until the destructor. A flag
        // records the attempt rather than the pointer, so a script without a usable pattern is not
        // asked again for each chunk.
        if (!offerPatternRead_) {
            offerPatternRead_ = true;
            offerPattern_ = PlainStretch::compile(str("outputPattern", {}));
        }
        shorter = PlainStretch::shortened(chunk, offerPattern_);
    }
    // Made valid UTF-8 after the cut, which lies at line breaks and so never inside a character.
    const std::string& text = shorter.empty() ? chunk : shorter;
    str("output", {sessionId, Text::isValidUtf8(text) ? text : Text::validUtf8(text)});
}

void CoreEngine::screen(const std::string& sessionId, const std::vector<std::string>& rows) {
    // Rows are written as JSON strings; a row of broken UTF-8 would make the array unwritable.
    for (const auto& row : rows) {
        // One bad row drops the whole screen, and the script keeps what it had from the call
        // before. With an explicit length GLib also refuses a row with an embedded NUL.
        if (!g_utf8_validate(row.data(), static_cast<gssize>(row.size()), nullptr)) return;
    }
    str("screen", {sessionId, jsonTexts(rows)});
}

std::vector<JSONValue> CoreEngine::transcriptFeed(const std::string& sessionId, const std::string& line) {
    return readList(str("transcriptFeed", {sessionId, line})).value_or(std::vector<JSONValue>{});
}

std::string CoreEngine::transcriptFolderName(const std::string& path) { return str("transcriptFolderName", {path}); }
bool CoreEngine::isHumanPrompt(const std::string& text) { return str("isHumanPrompt", {text}) == "1"; }

CoreEngine::Mentioned CoreEngine::guestMentions(const std::string& text) {
    Mentioned out;
    auto answer = JSONValue::parse(str("guestMentions", {text}));
    if (!answer || !answer->isObject()) return out;
    if (auto guests = (*answer)["guests"]; guests && guests->arrayItems())
        for (const auto& g : *guests->arrayItems())
            if (auto name = g.string()) out.guests.push_back(*name);
    // Comparing the optional with true makes a missing or non-boolean value count as false.
    out.claude = answer->boolAt("claude") == true;
    return out;
}

CoreEngine::GroupRound CoreEngine::groupRound(const JSONValue& state) {
    // The defaults are an empty prompt, an empty array and not due. Each key is then read by
    // itself, so one of the wrong type keeps its default without spoiling the others.
    GroupRound out{"", JSONValue(JSONValue::Array{}), false};
    auto answer = JSONValue::parse(str("groupRound", {state.json()}));
    if (!answer || !answer->isObject()) return out;
    out.prompt = answer->stringAt("prompt").value_or("");
    if (auto older = (*answer)["older"]; older && older->isArray()) out.older = *older;
    out.due = answer->boolAt("due") == true;
    return out;
}
std::string CoreEngine::firstSessionCommand() { return str("firstSessionCommand", {}); }
std::string CoreEngine::moveCommand(const std::string& chatId) { return str("moveCommand", {chatId}); }

// --- Items, actions, tools, presets, buttons ---

std::optional<BarItem> CoreEngine::newActionItem() { return BarItem::decode(std::string_view(str("newActionItem", {}))); }

CoreEngine::Resolved CoreEngine::resolve(const BarItem& item, const std::map<std::string, std::string>& inputs) {
    JSONValue::Object map;
    for (const auto& [k, v] : inputs) map.emplace(k, JSONValue(v));
    std::string inputsText = JSONValue(std::move(map)).json();
    // The script is to receive an object even when there are no inputs, so a text of null is
    // replaced by an empty object.
    if (inputsText == "null") inputsText = "{}";
    auto answer = JSONValue::parse(str("resolve", {item.json(), inputsText}));
    // Starts from the item's own action with nothing missing. If the answer cannot be parsed, the
    // caller gets that action back with its inputs not filled in; otherwise the answer replaces it
    // only when it names an action.
    Resolved out{item.action, {}};
    if (!answer) return out;
    if (auto missing = (*answer)["missing"]) {
        if (missing->isArray()) {
            for (const auto& e : *missing->arrayItems()) {
                if (auto s = e.string()) out.missing.push_back(*s);
            }
        }
    }
    if (auto action = (*answer)["action"]) out.action = *action;
    return out;
}

CoreEngine::Page CoreEngine::actionPage(const BarItem& item, const std::optional<std::string>& destination,
                                        const std::optional<std::string>& envName) {
    JSONValue::Object options;
    if (destination) options.emplace("destination", JSONValue(*destination));
    // An empty name is left out like an absent one, so the script does not have to tell the two
    // apart.
    if (envName && !envName->empty()) options.emplace("envName", JSONValue(*envName));
    auto answer = JSONValue::parse(str("actionPage", {item.json(), JSONValue(std::move(options)).json()}));
    if (answer) {
        if (auto page = Page::decode(*answer)) return *page;
    }
    // Stands in when the script gives no complete page: the item's label takes the place of the
    // question, so there is still something to show and confirm.
    return Page{item.label, "OK", true, false, false};
}

std::string CoreEngine::claudeReport(const BarItem& item, const JSONValue& outcome, const std::string& question) {
    return str("claudeReport", {item.json(), outcome.json(), question});
}

std::string CoreEngine::escapeTerminalPaths(const std::vector<std::string>& paths) {
    return str("escapeTerminalPaths", {jsonTexts(paths)});
}

std::string CoreEngine::upsertDotenv(const std::optional<std::string>& existing, const std::string& name,
                                     const std::string& value) {
    return str("upsertDotenv", {Arg(existing), name, value});
}

std::vector<ToolInfo> CoreEngine::tools() { return readRecordList<ToolInfo>(str("tools", {})); }

std::set<std::string> CoreEngine::detectTools(const std::vector<std::string>& installedClis,
                                              const std::map<std::string, std::vector<std::string>>& projectFiles) {
    JSONValue::Object folders;
    for (const auto& [folder, files] : projectFiles) {
        folders.emplace(folder, JSONValue(JSONValue::Array(files.begin(), files.end())));
    }
    auto ids = readTextList(str("detectTools", {jsonTexts(installedClis), JSONValue(std::move(folders)).json()}));
    // The set drops repeated ids and sorts them, so the script's order does not survive.
    return std::set<std::string>(ids.begin(), ids.end());
}

std::vector<JSONValue> CoreEngine::presets(const std::string& toolId, const JSONValue& overrides) {
    return readList(str("presets", {toolId, overrides.json()})).value_or(std::vector<JSONValue>{});
}

std::vector<BarItem> CoreEngine::presetItems(const std::string& id, const JSONValue& overrides) {
    return readRecordList<BarItem>(str("presetItems", {id, overrides.json()}));
}

std::vector<std::string> CoreEngine::toolSecrets(const std::string& toolId) {
    return readTextList(str("toolSecrets", {toolId}));
}

std::optional<BarItem> CoreEngine::secretSetupItem(const std::string& toolId, const std::string& envName) {
    return BarItem::decode(std::string_view(str("secretSetupItem", {toolId, envName})));
}

std::vector<JSONValue> CoreEngine::parseButtons(const std::string& text) {
    return readList(str("parseButtons", {text})).value_or(std::vector<JSONValue>{});
}

std::string CoreEngine::serializeButtons(const std::vector<JSONValue>& buttons) {
    return str("serializeButtons", {jsonArray(buttons)});
}

std::vector<JSONValue> CoreEngine::mergeButtons(const std::vector<JSONValue>& project,
                                                const std::vector<JSONValue>& user,
                                                const std::vector<JSONValue>& session) {
    return readList(str("mergeButtons", {jsonArray(project), jsonArray(user), jsonArray(session)}))
        .value_or(std::vector<JSONValue>{});
}

std::vector<JSONValue> CoreEngine::resolveMoments(const std::vector<JSONValue>& merged,
                                                  const std::vector<JSONValue>& installed) {
    return readList(str("resolveMoments", {jsonArray(merged), jsonArray(installed)})).value_or(std::vector<JSONValue>{});
}

void CoreEngine::setButtons(const std::vector<JSONValue>& merged) { str("setButtons", {jsonArray(merged)}); }

// --- Claude's requests and proposals ---

std::string CoreEngine::stepAction(const std::string& name, const std::string& argsJSON) {
    return str("stepAction", {name, argsJSON});
}

std::string CoreEngine::suggest(const std::string& sessionId, const std::string& buttonJSON) {
    return str("suggest", {sessionId, buttonJSON});
}

JSONValue CoreEngine::prepareProposal(const std::string& raw, const std::optional<std::string>& claudeSession,
                                      const std::string& txSession, const JSONValue& installed) {
    JSONValue options = JSONValue::object({
        {"claudeSessionId", claudeSession ? JSONValue(*claudeSession) : JSONValue()},
        {"txSession", JSONValue(txSession)},
        {"installed", installed},
    });
    auto answer = JSONValue::parse(str("prepareProposal", {raw, options.json()}));
    if (answer) return *answer;
    // The same form as a refusal, ok false with a list of errors, so a caller that handles
    // refusals handles a script failure too. prepareBatch gives a default JSON value instead.
    return JSONValue::object({{"ok", false}, {"errors", JSONValue::array({"internal error"})}});
}

JSONValue CoreEngine::prepareBatch(const std::string& raw, const std::string& txSession,
                                   const std::optional<std::string>& claudeSession, const JSONValue& installed) {
    JSONValue options = JSONValue::object({
        {"txSession", JSONValue(txSession)},
        {"claudeSessionId", claudeSession ? JSONValue(*claudeSession) : JSONValue()},
        {"installed", installed},
    });
    return JSONValue::parse(str("prepareBatch", {raw, options.json()})).value_or(JSONValue());
}

std::string CoreEngine::buildContext(const JSONValue& info) { return str("buildContext", {info.json()}); }
std::vector<std::string> CoreEngine::contextFiles() { return readTextList(str("contextFiles", {})); }

// --- Configuration, catalog, projects ---

JSONValue CoreEngine::parseConfig(const std::string& text) {
    // The fallback is an empty object, in which the readers in Config find no keys and so give
    // their defaults.
    return JSONValue::parse(str("parseConfig", {text})).value_or(JSONValue(JSONValue::Object{}));
}

std::string CoreEngine::serializeConfig(const JSONValue& config) { return str("serializeConfig", {config.json()}); }

JSONValue CoreEngine::loadCatalog(const std::string& json) {
    return JSONValue::parse(str("loadCatalog", {json})).value_or(JSONValue());
}

std::string CoreEngine::catalogVersion() { return str("catalogVersion", {}); }
std::vector<std::string> CoreEngine::serviceURLs() { return readTextList(str("serviceURLs", {})); }

std::vector<std::string> CoreEngine::recentProjects(const std::string& historyText, int limit) {
    return readTextList(str("recentProjects", {historyText, limit}));
}

std::string CoreEngine::templateCards(const std::string& appVersion) { return str("templateCards", {appVersion}); }

JSONValue CoreEngine::startProject(const std::string& templateId, const JSONValue& answers) {
    return JSONValue::parse(str("startProject", {templateId, answers.json()})).value_or(JSONValue());
}

std::string CoreEngine::projectFolder(const std::string& raw) { return str("projectFolder", {raw}); }

// --- To-dos ---

std::string CoreEngine::todos() { return str("todos", {}); }

std::optional<CoreEngine::TodoTarget> CoreEngine::todoAction(const std::string& todoId) {
    auto answer = JSONValue::parse(str("todoAction", {todoId}));
    if (!answer) return std::nullopt;
    records::Reader r(*answer);
    std::string session = r.text("session");
    auto item = r.optionalRecord<BarItem>("item");
    // The item is tested on its own because it is read as optional, and the reader may be content
    // without one. A target needs both the session and the item, since the caller gets them as a
    // pair.
    if (!r.ok() || !item) return std::nullopt;
    return TodoTarget{std::move(session), std::move(*item)};
}

void CoreEngine::dismissTodo(const std::string& todoId) { str("dismissTodo", {todoId}); }

// --- Usage events ---

void CoreEngine::usageConfigure(const JSONValue& settings) { str("usageConfigure", {settings.json()}); }

void CoreEngine::usageRecord(const std::string& event, const std::string& key) {
    JSONValue k = JSONValue::object({{"k", JSONValue(key)}, {"src", JSONValue("global")}});
    str("usageRecord", {event, k.json()});
}

void CoreEngine::usageClicked(const BarItem& item, const Takeover* takeover) {
    // Without a takeover the script still gets two arguments, the second an empty text, which no
    // JSON value is written as.
    str("usageClicked", {item.json(), takeover ? takeover->json() : std::string()});
}

void CoreEngine::usageSeen(const std::string& surface,
                           const std::vector<std::pair<BarItem, std::optional<Takeover>>>& items) {
    // All items go over in one array and one call, in the order given. Each keeps its takeover
    // beside it, and an item without one carries a default JSON value under that key.
    JSONValue::Array seen;
    for (const auto& [item, takeover] : items) {
        seen.push_back(JSONValue::object({
            {"item", item.toValue()},
            {"takeover", takeover ? takeover->toValue() : JSONValue()},
        }));
    }
    str("usageSeen", {surface, JSONValue(std::move(seen)).json()});
}

void CoreEngine::usageProposalSingle(const std::string& event, const std::optional<JSONValue>& button,
                                     const std::string& src, const std::optional<JSONValue>& errors) {
    // The button and the errors are optional and cross as empty text when absent, so the four
    // arguments keep their places.
    str("usageProposalSingle",
        {event, button ? button->json() : std::string(), src, errors ? errors->json() : std::string()});
}

void CoreEngine::usageProposalShown(const std::string& raw, const JSONValue& result, const std::string& src) {
    str("usageProposalShown", {raw, result.json(), src});
}

void CoreEngine::usageProposalDecided(const JSONValue& result, const std::vector<std::string>& accepted,
                                      const std::string& src) {
    str("usageProposalDecided", {result.json(), jsonTexts(accepted), src});
}

void CoreEngine::usageCustomCreated(const std::vector<JSONValue>& buttons, const std::string& via) {
    str("usageCustomCreated", {jsonArray(buttons), via});
}

std::vector<JSONValue> CoreEngine::usageDrain() {
    // An answer that is no list reads as no events, so the caller sees the same result for a
    // failed call as for an empty one.
    return readList(str("usageDrain", {})).value_or(std::vector<JSONValue>{});
}

}  // namespace tarvish
