#include "guests/GuestAPI.hpp"

#include <memory>

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"

namespace tarvish::GuestAPI {
namespace {

// A core-script call on the main thread (a synchronous hop from a worker); "" when the main
// loop has stopped or the script answers nothing.
std::string script(std::string_view name, std::vector<CoreEngine::Arg> args) {
    std::string text;
    MainQueue::runOnMain([&] { text = appEngine().string(name, args); });
    return text;
}

JSONValue parsed(const std::string& text) { return JSONValue::parse(text).value_or(JSONValue()); }

std::string optionalText(const std::optional<std::string>& s) { return s ? *s : "-"; }

std::string wordsFor(const std::string& problem, const std::string& provider) { return problemWords(problem, provider); }

Asked failure(const std::string& problem, const std::string& provider) {
    return Asked{wordsFor(problem, provider), true, problem};
}

}  // namespace

Limits& limits() {
    static Limits l;
    return l;
}

std::string problemWords(CoreEngine& engine, const std::string& problem, const std::string& provider) {
    return engine.answer("guestProblemWords", {problem, provider}).value_or("");
}

std::string problemWords(const std::string& problem, const std::string& provider) {
    std::string words;
    MainQueue::runOnMain([&] { words = problemWords(appEngine(), problem, provider); });
    return words;
}

std::optional<Http::Exchange> urlRequest(const JSONValue& record, const std::string& key, double timeout) {
    if (!record.isObject()) return std::nullopt;
    auto url = record.stringAt("url");
    if (!url || !Http::isWebUrl(*url)) return std::nullopt;
    Http::Exchange ex;
    ex.url = *url;
    ex.method = record.stringOr("method", "GET");
    ex.timeoutSeconds = timeout;
    if (auto headers = record["headers"]; headers && headers->objectItems())
        for (const auto& [name, value] : *headers->objectItems())
            if (auto s = value.string()) ex.headers.emplace_back(name, *s);
    // Set last, so that it replaces a header of the same name; set even for an empty key.
    ex.headers.emplace_back(record.stringOr("keyHeader", "Authorization"), record.stringOr("keyPrefix", "") + key);
    if (auto body = record.stringAt("body")) ex.body = *body;
    return ex;
}

Reply send(const JSONValue& record, const std::string& key, double timeout) {
    auto request = urlRequest(record, key, timeout);
    if (!request) return {};
    auto response = Http::send(*request);
    Reply reply{response.status, std::move(response.body)};
    if (!Text::isValidUtf8(reply.body)) reply.body.clear();
    return reply;
}

Listed refreshModels(const std::string& provider, const std::string& key, bool keep, const Sender& given) {
    const Sender& sender = given ? given : Sender(&send);
    std::vector<std::string> ids;
    std::string token;
    for (int requests = 0; requests < maxModelPages;) {
        auto request = JSONValue::parse(script("guestModelsRequest", {provider, token}));
        if (!request) break;
        Reply reply = sender(*request, key, limits().modelsSeconds);
        ++requests;
        JSONValue page = parsed(script("guestReadModels", {provider, reply.status, reply.body}));
        if (auto problem = page.stringAt("problem")) {
            trace("guest models provider=" + provider + " status=" + std::to_string(reply.status) +
                            " problem=" + *problem);
            return Listed{{}, *problem, page.stringAt("words")};
        }
        if (auto list = page["ids"]; list && list->arrayItems())
            for (const auto& id : *list->arrayItems())
                if (auto s = id.string()) ids.push_back(*s);
        auto next = page.stringAt("nextPageToken");
        if (!next || next->empty()) break;
        token = *next;
    }
    std::vector<std::string> sorted;
    JSONValue::Array list;
    for (const auto& id : ids) list.emplace_back(id);
    JSONValue order = parsed(script("guestSortModels", {provider, JSONValue(std::move(list)).json()}));
    if (const auto* items = order.arrayItems())
        for (const auto& id : *items)
            if (auto s = id.string()) sorted.push_back(*s);
    trace("guest models provider=" + provider + " count=" + std::to_string(sorted.size()) +
                    " pick=" + (sorted.empty() ? std::string("-") : sorted.front()));
    if (sorted.empty()) return Listed{{}, std::string("other"), std::string("No models came back for this key.")};
    if (keep) MainQueue::post([provider, sorted] { GuestModels::store(provider, sorted); });
    return Listed{std::move(sorted), std::nullopt, std::nullopt};
}

Asked ask(const std::string& provider, const std::string& given, const std::string& prompt, const KeyRead& key,
          bool keep, const Sender& sender) {
    if (key.kind == KeyRead::Kind::unreadable) {
        trace("guest key unreadable provider=" + provider + " status=" + std::to_string(key.status));
        return failure("keychain", provider);
    }
    if (key.kind == KeyRead::Kind::missing) return failure("key", provider);
    std::string model = given;
    if (model.empty()) {
        Listed listed = refreshModels(provider, key.key, keep, sender);
        if (listed.ids.empty()) {
            std::string problem = listed.problem.value_or("other");
            return Asked{listed.words ? *listed.words : wordsFor(problem, provider), true, problem};
        }
        model = listed.ids.front();
    }
    auto request = JSONValue::parse(script("guestChatRequest", {provider, model, prompt}));
    if (!request) return failure("other", provider);
    Reply reply = sender(*request, key.key, limits().chatSeconds);
    JSONValue answer = parsed(script("guestReadAnswer", {provider, reply.status, reply.body}));
    auto problem = answer.stringAt("problem");
    trace("guest ask provider=" + provider + " model=" + model + " status=" + std::to_string(reply.status) +
                    " problem=" + optionalText(problem));
    if (auto text = answer.stringAt("text"); text && !text->empty()) return Asked{*text, false, std::nullopt};
    std::string word = problem.value_or("other");
    auto words = answer.stringAt("words");
    return Asked{words ? *words : wordsFor(word, provider), true, word};
}

Asked ask(const std::string& provider, const std::string& model, const std::string& prompt) {
    return ask(provider, model, prompt, GuestKeys::read(provider), true, &send);
}

void saveKey(const std::string& provider, const std::string& pasted, std::function<void(std::optional<std::string>)> done) {
    constexpr const char* pasteFirst = "Paste a key first.";
    auto cleaned = JSONValue::parse(script("guestCleanKey", {provider, pasted}));
    if (!cleaned) return done(std::string(pasteFirst));
    auto key = cleaned->stringAt("key");
    if (!key || key->empty()) return done(cleaned->stringAt("words").value_or(pasteFirst));
    auto finish = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    Background::run([provider, key = *key, finish] {
        Listed listed = refreshModels(provider, key, true);
        std::optional<std::string> words;
        if (listed.ids.empty()) {
            // A key that listed nothing is not proven: nothing is saved, whatever the reason.
            words = listed.words;
            if (!words || words->empty()) words = listed.problem ? problemWords(*listed.problem, provider) : "";
            if (words->empty()) words = "Couldn't check the key.";
        } else if (auto saved = GuestKeys::set(provider, key); !saved) {
            words = saved.error().message;
        }
        MainQueue::post([provider, words, ids = std::move(listed.ids), finish] {
            if (!words) GuestModels::store(provider, ids);
            (*finish)(words);
        });
    });
}

}  // namespace tarvish::GuestAPI
