// The maker's service tells the phone what waits while its app is closed: one push per to-do,
// cleared again when it stops waiting, both carrying the app icon's badge; and one live card on
// the lock screen showing the first waiting to-do. What describes a to-do travels sealed under
// the link key; the service reads only the mailbox id, the category, the id and the badge (and
// the card's few plain fields).
#include <glib.h>

#include <algorithm>
#include <chrono>

#include "phone/Delivery.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneText.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

constexpr double serviceTimeout = 60;
constexpr const char* updateId = "mac/update";

// The to-do's text value cut to `n` characters; empty when missing or not text.
JSONValue cut(const JSONValue& todo, std::string_view key, size_t n) {
    return JSONValue(PhoneText::prefix(todo.stringAt(key).value_or(""), n));
}

bool waiting(const JSONValue& todo) { return todo.stringAt("state") == std::optional<std::string>("waiting"); }

// Adds "copy" from the delivery when it has one, never replacing a key already there.
void addCopy(JSONValue::Object& payload, const JSONValue& delivery) {
    if (auto copy = delivery["copy"]; copy && !payload.count("copy")) payload["copy"] = *copy;
}

}  // namespace

JSONValue PhoneLink::pushDelivery(const JSONValue& todo) {
    auto given = todo["delivery"];
    JSONValue::Object delivery;
    if (given && given->objectItems()) delivery = *given->objectItems();
    else delivery = {{"tap", JSONValue("run")}, {"unlock", JSONValue(true)}};
    if (auto copy = delivery.find("copy"); copy != delivery.end())
        if (auto text = copy->second.string(); text && PhoneText::characters(*text) > Delivery::maxPushCopy) delivery.erase(copy);
    return JSONValue(std::move(delivery));
}

int PhoneLink::badgeCount(const JSONValue::Array& todos) {
    int n = 0;
    for (const auto& todo : todos) {
        if (todo.stringAt("from") != std::optional<std::string>("claude")) continue;
        if (auto state = todo["state"]; state && state->string() && *state->string() != "waiting") continue;
        if (auto id = todo.stringAt("id"); id && id->rfind(updateId, 0) == 0) continue;
        ++n;
    }
    return n;
}

int PhoneLink::badge() { return parts_.messages ? badgeCount(parts_.messages->scriptTodos()) : 0; }

// ----- Requests ----------------------------------------------------------------------------------

void PhoneLink::post(const std::string& path, const JSONValue& body, std::function<void(Http::Response)> done) {
    auto base = parts_.serviceBase ? parts_.serviceBase() : std::nullopt;
    if (!base || !Http::isAllowedUrl(*base) || !parts_.http) return;
    while (!base->empty() && base->back() == '/') base->pop_back();
    Http::Exchange exchange;
    exchange.url = *base + path;
    exchange.method = "POST";
    exchange.headers = {{"content-type", "application/json"}};
    exchange.timeoutSeconds = serviceTimeout;
    exchange.body = body.json();
    parts_.http(std::move(exchange), [done = std::move(done)](Http::Response answer) {
        if (done) done(std::move(answer));
    });
}

std::optional<std::string> PhoneLink::sealedPayload(const JSONValue& payload) {
    auto key = key_ ? key_->bytes() : std::nullopt;
    if (!key) return std::nullopt;
    return PhoneFrames::seal(*key, payload);
}

// ----- To-do pushes ------------------------------------------------------------------------------

double PhoneLink::nowMillis() const {
    if (parts_.nowMillis) return parts_.nowMillis();
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void PhoneLink::notifyTodos() {
    if (!parts_.messages) return;
    // The card's list, with the update to-do pushed under its version: each new version once.
    JSONValue::Array list = parts_.messages->waitingTodos();
    if (!list.empty() && list.front().stringAt("action") == std::optional<std::string>("updateApp") &&
        list.front().stringAt("id") == std::optional<std::string>(updateId)) {
        JSONValue::Object update = list.front().objectItems() ? *list.front().objectItems() : JSONValue::Object{};
        update["id"] = JSONValue(std::string(updateId) + "/" + parts_.messages->readyVersion());
        update["from"] = JSONValue("claude");
        list.front() = JSONValue(std::move(update));
    }
    const double now = nowMillis();
    for (const auto& todo : list) {
        auto id = todo.stringAt("id");
        if (!id || notified_.count(*id) || !waiting(todo)) continue;
        const double at = todo.numberAt("at").value_or(now);
        const bool claudeNow = todo.stringAt("from") == std::optional<std::string>("claude") && !todo["live"];
        if (!claudeNow && now - at < lateTodoMillis) continue;
        notified_.insert(*id);
        onPhone_.insert(*id);
        sendTodo(todo, *id);
    }
    if (notified_.size() > maxNotified) {
        notified_.clear();
        for (const auto& todo : list)
            if (auto id = todo.stringAt("id")) notified_.insert(*id);
    }
    std::set<std::string> stillWaiting;
    for (const auto& todo : list)
        if (auto id = todo.stringAt("id"); id && waiting(todo)) stillWaiting.insert(*id);
    std::vector<std::string> gone;
    std::set_difference(onPhone_.begin(), onPhone_.end(), stillWaiting.begin(), stillWaiting.end(),
                        std::back_inserter(gone));
    if (gone.empty()) return;
    // Only the ids a clear carried leave the record; the rest go with the next clear.
    const size_t cleared = clearOnPhone(gone);
    for (size_t i = 0; i < cleared; ++i) onPhone_.erase(gone[i]);
}

void PhoneLink::sendTodo(const JSONValue& todo, const std::string& id) {
    const JSONValue delivery = pushDelivery(todo);
    JSONValue::Object payload{
        {"id", JSONValue(id)},
        {"question", cut(todo, "question", 160)},
        {"cta", cut(todo, "cta", 24)},
        {"detail", cut(todo, "detail", 300)},
        {"project", cut(todo, "project", 60)},
        {"path", cut(todo, "path", 300)},
        {"action", cut(todo, "action", 24)},
        {"session", cut(todo, "session", 80)},
        {"delivery", delivery},
    };
    addCopy(payload, delivery);
    auto sealed = sealedPayload(JSONValue(std::move(payload)));
    auto key = key_ ? key_->bytes() : std::nullopt;
    if (!sealed || !key) return;
    post("/api/phone/apns-push", JSONValue::object({{"box", JSONValue(PhoneFrames::relayBox(*key))},
                                                    {"sealed", JSONValue(*sealed)},
                                                    {"category", JSONValue(todo.stringAt("category").value_or("TODO_OPEN"))},
                                                    {"id", JSONValue(id)},
                                                    {"badge", JSONValue(static_cast<double>(badge()))}}));
}

size_t PhoneLink::clearOnPhone(const std::vector<std::string>& ids) {
    const size_t n = std::min(ids.size(), maxClear);
    JSONValue::Array sent;
    for (size_t i = 0; i < n; ++i) sent.push_back(JSONValue(ids[i]));
    trace("phone notifications: clearing " + std::to_string(ids.size()) + " handled");
    auto key = key_ ? key_->bytes() : std::nullopt;
    if (!key) return n;
    post("/api/phone/apns-clear", JSONValue::object({{"box", JSONValue(PhoneFrames::relayBox(*key))},
                                                     {"ids", JSONValue(std::move(sent))},
                                                     {"badge", JSONValue(static_cast<double>(badge()))}}));
    return n;
}

// ----- The live card -----------------------------------------------------------------------------

void PhoneLink::syncCard() {
    if (!parts_.messages) return;
    JSONValue::Array shown;
    for (auto& todo : parts_.messages->waitingTodos())
        if (waiting(todo)) shown.push_back(std::move(todo));
    if (!shown.empty()) {
        const JSONValue& first = shown.front();
        clearedAt_.reset();
        const std::string key = first.stringAt("id").value_or("") + "|" + first.stringAt("state").value_or("") + "|" +
                                std::to_string(shown.size());
        if (cardShown_ == key) return;
        cardShown_ = key;
        const std::string id = first.stringAt("id").value_or("");
        const bool fresh = !cardTodo_ || *cardTodo_ != id;
        card(first, static_cast<int>(shown.size()) - 1, "show", fresh);
        cardTodo_ = id;
        return;
    }
    if (!cardShown_) return;
    if (*cardShown_ != "clear") {
        cardShown_ = "clear";
        clearedAt_ = MainQueue::now();
        cardTodo_.reset();
        card(std::nullopt, 0, "clear", false);
        return;
    }
    if (clearedAt_ && MainQueue::now() - *clearedAt_ > cardEndSeconds) {
        cardShown_.reset();
        clearedAt_.reset();
        card(std::nullopt, 0, "end", false);
    }
}

void PhoneLink::card(const std::optional<JSONValue>& todo, int more, const std::string& event, bool fresh) {
    auto key = key_ ? key_->bytes() : std::nullopt;
    if (!key) return;
    JSONValue::Object body{{"box", JSONValue(PhoneFrames::relayBox(*key))},
                           {"event", JSONValue(todo ? std::string("show") : event)},
                           {"more", JSONValue(static_cast<double>(more))},
                           {"fresh", JSONValue(fresh)}};
    if (todo) {
        const JSONValue delivery = pushDelivery(*todo);
        JSONValue::Object payload{
            {"id", cut(*todo, "id", 80)},
            {"question", cut(*todo, "question", 120)},
            {"cta", cut(*todo, "cta", 20)},
            {"detail", cut(*todo, "detail", 160)},
            {"project", cut(*todo, "project", 40)},
            {"path", cut(*todo, "path", 200)},
            {"action", cut(*todo, "action", 24)},
            {"session", cut(*todo, "session", 80)},
            {"state", cut(*todo, "state", 12)},
            {"delivery", delivery},
        };
        addCopy(payload, delivery);
        auto sealed = sealedPayload(JSONValue(payload));
        if (!sealed) return;
        body["sealed"] = JSONValue(*sealed);
        body["tid"] = payload["id"];
        body["q"] = payload["question"];
        body["cta"] = payload["cta"];
        body["action"] = payload["action"];
        body["project"] = payload["project"];
    }
    std::string line = "card: " + std::string(todo ? "show" : event) + " fresh=" + (fresh ? "true" : "false") +
                       " more=" + std::to_string(more) + " todo=" + (todo ? todo->stringAt("id").value_or("-") : "-");
    post("/api/phone/apns-live", JSONValue(std::move(body)), [line = std::move(line)](Http::Response answer) {
        std::string said = "no answer";
        if (!answer.body.empty()) {
            gchar* valid = g_utf8_make_valid(answer.body.data(), static_cast<gssize>(answer.body.size()));
            said = PhoneText::prefix(valid, 160);
            g_free(valid);
        }
        trace(line + " \u2192 " + std::to_string(answer.status) + " " + said);
    });
}

}  // namespace tarvish
