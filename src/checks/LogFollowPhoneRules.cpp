// The log-follow rules on how bar actions reach the phone: the question fields the phone gets,
// the delivery of each kind of action (the same whoever made the button), permission prompts and
// questions, which addresses the phone can open, the computer-only question summary, what a push
// carries and what the badge counts, a long copy's notification, and that the phone link leaves
// these decisions to Delivery.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppPhoneContext.hpp"
#include "app/AppState.hpp"
#include "checks/LogFollowCheck.hpp"
#include "phone/Delivery.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneChatDelta.hpp"

namespace tarvish::LogFollowCheck {

namespace {

// One expected answer: the action's JSON as a bar item would carry it, and the three Delivery
// fields deliveryTableRules compares for it.
struct DeliveryRow {
    std::string action;
    Delivery::Tap tap;
    // macOnly is printed as "mac=" and unlock as "faceID=" in the rule's sentence.
    bool macOnly, unlock;
};

// The two openUrl rows differ in their address alone: a public one is viewed on the phone, a
// localhost one is run on the computer. An action type by itself therefore doesn't settle the
// delivery.
const std::vector<DeliveryRow>& deliveryRows() {
    using Tap = Delivery::Tap;
    static const std::vector<DeliveryRow> rows = {
        {R"({"type":"copy","text":"6C0F-D3E9"})", Tap::copy, false, false},
        {R"({"type":"envValue","name":"K","destination":{"kind":"dotenv","file":".env.local"}})", Tap::key, false, true},
        {R"({"type":"runCommand","command":"npm run deploy"})", Tap::run, false, true},
        {R"({"type":"connectDomain","provider":"cloudflare","domain":"tarvish-sample.dev","records":[]})", Tap::run, false,
         true},
        {R"({"type":"sendText","text":"/test","submit":true})", Tap::run, false, false},
        {R"({"type":"sendKeys","keys":"1"})", Tap::run, false, false},
        {R"({"type":"notifyWhenDone"})", Tap::run, false, false},
        {R"({"type":"openUrl","url":"https://tarvish.dev/docs"})", Tap::view, false, false},
        {R"({"type":"openUrl","url":"http://localhost:3000"})", Tap::run, true, false},
        {R"({"type":"openFile","path":"/nowhere/src/missing.html"})", Tap::run, true, false},
        {R"({"type":"revealInFinder","path":"/tmp"})", Tap::run, true, false},
        {R"({"type":"reviewChanges"})", Tap::run, true, false},
    };
    return rows;
}

std::string flag(bool b) { return b ? "true" : "false"; }

// Cuts spaces and tabs from both ends; other whitespace, such as a carriage return, stays. A blank
// line gives an empty string.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The phone link's service source, beside the other sources of this tree.
std::string phoneLinkSource() {
    // The path is fixed at build time from the resources folder, whose parent must also hold
    // src/phone. The check reads that file while running, so the source tree has to be there.
    return (std::filesystem::path(TARVISH_SOURCE_RESOURCES).parent_path() / "src" / "phone" / "PhoneLink.cpp").string();
}

// A bar with no takeover, holding the key question back while the user types (or, with `held`
// false, holding nothing).
std::string heldKeyBar(bool held) {
    if (!held)
        return R"({"claudeActive":true,"pinned":[],"contextual":[],"takeover":null,"heldTakeovers":0})";
    // The takeover stays null while heldTakeover carries the question, so askFields can find this
    // ask in the held field alone.
    return R"({"claudeActive":true,"pinned":[],"contextual":[],"takeover":null,"heldTakeovers":1,)"
           R"("heldTakeover":{"id":"tk","kind":"env","title":"","detail":"","question":"Paste your TX_TEST_KEY",)"
           R"("cta":"Save","items":[{"id":"i1","key":"env:K","label":"Save","icon":"key","target":"","kind":"env",)"
           R"("review":false,"source":"hook","action":{"type":"envValue","name":"TX_TEST_KEY",)"
           R"("destination":{"kind":"dotenv","file":".env.local"}}}]}})";
}

}  // namespace

void phoneQuestionRules(Harness& h) {
    auto bar = BarModel::decode(std::string_view(heldKeyBar(true)));
    // A bar that doesn't decode gives no fields. Both rules below test fields first, so that case
    // prints FAIL instead of reading a missing value.
    auto fields = bar ? PhoneLink::askFields(*bar, std::nullopt, *appPhoneContext(AppState::sharedPtr())) : std::nullopt;
    // The empty object stands in when there are no fields, so the lookups below have something to
    // read from.
    const JSONValue asked(fields.value_or(JSONValue::Object{}));
    h.check(fields && asked.stringAt("question") == std::optional<std::string>("Paste your TX_TEST_KEY"),
            "phone: an ask held from the computer's screen still reaches the phone");
    auto key = asked["key"];
    h.check(fields && key && key->objectItems() && key->stringAt("name") == std::optional<std::string>("TX_TEST_KEY"),
            "phone: a key ask gets the phone's key field");
    auto none = BarModel::decode(std::string_view(heldKeyBar(false)));
    h.check(!none || !PhoneLink::askFields(*none, std::nullopt, *appPhoneContext(AppState::sharedPtr())), "phone: no ask, nothing shown");
}

void pushCopyRules(Harness& h) {
    // Sends a copy delivery through the steps a push takes: its fields, wrapped under "delivery",
    // go through pushDelivery. The result is the "copy" member that is left, or none when the text
    // was dropped.
    auto copied = [](const std::string& text) {
        Delivery d;
        d.tap = Delivery::Tap::copy;
        d.copy = text;
        return PhoneLink::pushDelivery(JSONValue::object({{"delivery", d.fields(false)}}))["copy"];
    };
    auto shortCopy = copied("6C0F-D3E9");
    h.check(shortCopy && shortCopy->string() == std::optional<std::string>("6C0F-D3E9"),
            "phone: a short copy rides in the push");
    // The 1501 characters must be over the push's limit, as the 9 of the short copy must be under
    // it. Raising the limit past 1501 breaks this rule, and longCopyRule uses the same length.
    h.check(!copied(std::string(1501, 'x')), "phone: a long copy stays out of the push");
}

void badgeRule(Harness& h) {
    JSONValue::Array todos;
    for (const auto& [id, from, state] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"a", "claude", "waiting"}, {"b", "bar", "waiting"}, {"c", "claude", "running"}, {"mac/update/1", "claude", "waiting"}})
        todos.push_back(JSONValue::object({{"id", JSONValue(id)}, {"from", JSONValue(from)}, {"state", JSONValue(state)}}));
    h.check(PhoneLink::badgeCount(todos) == 1,
            "phone: the app icon counts only Claude's waiting asks (not the bar's own, not the update)");
}

void deliveryTableRules(Harness& h) {
    AppState& app = AppState::shared();
    for (const auto& row : deliveryRows()) {
        const std::string prefix = row.action.substr(0, 40);
        std::vector<Delivery> deliveries;
        for (const char* source : {"agent", "saved", "hook"})
            if (auto item = Harness::item(row.action, source))
                deliveries.push_back(Delivery::of(*item, std::nullopt, 1, std::nullopt, *appPhoneContext(app.shared_from_this())));
        // An item that didn't decode was left out above, so fewer than three deliveries already
        // breaks the rule. With none at all the loop body doesn't run, and deliveries[0] isn't
        // touched.
        bool same = deliveries.size() == 3;
        for (const auto& d : deliveries)
            same = same && d.tap == deliveries[0].tap && d.macOnly == deliveries[0].macOnly && d.unlock == deliveries[0].unlock;
        h.check(same, "delivery: same answer whoever made the button (" + prefix + ")");
        // The first delivery speaks for all three sources, since the rule before this one compares
        // them with each other. The emptiness test has to come first, because it guards
        // deliveries[0].
        const bool right = !deliveries.empty() && deliveries[0].tap == row.tap && deliveries[0].macOnly == row.macOnly &&
                           deliveries[0].unlock == row.unlock;
        h.check(right, "delivery: " + prefix + " \u2192 " + Delivery::tapName(row.tap) + " mac=" + flag(row.macOnly) +
                           " faceID=" + flag(row.unlock));
        bool known = true;
        for (const auto& d : deliveries) known = known && Delivery::categories().count(d.category()) > 0;
        h.check(known, "delivery: " + prefix + "'s notification is one every iPhone app knows");
    }
}

void permissionRules(Harness& h) {
    auto item = Harness::item(R"({"type":"sendKeys","keys":"1"})", "hook");
    if (!item) return;
    AppState& app = AppState::shared();
    // The same sendKeys action needs no unlock in the delivery table. Here the second argument,
    // "permission", is what must turn unlock on.
    const auto permission = Delivery::of(*item, std::string("permission"), 1, std::nullopt, *appPhoneContext(app.shared_from_this()));
    h.check(permission.unlock, "delivery: Allow on a permission prompt asks for Face ID");
    // With 1 as the third argument, the table expects this action to be run; with 3 it must become
    // an answer.
    h.check(Delivery::of(*item, std::nullopt, 3, std::nullopt, *appPhoneContext(app.shared_from_this())).tap == Delivery::Tap::answer,
            "delivery: a question with answers is answered");
    h.check(permission.category() == "TODO_ALLOW", "delivery: a permission prompt's notification says Allow");
}

void reachRules(Harness& h) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"https://tarvish.dev/docs", true},       {"http://example.com/x", true},     {"http://localhost:3000", false},
        {"http://127.0.0.1:8080", false},         {"http://0.0.0.0:5173", false},     {"http://[::1]:3000", false},
        {"http://studio-box.local:3000", false},  {"http://192.168.1.4:3000", false}, {"http://10.0.0.2", false},
        {"http://172.20.1.1", false},             {"http://172.40.1.1", true},        {"file:///tmp/a.html", false},
        {"not a link", false},
    };
    for (const auto& [text, reach] : rows)
        h.check(Delivery::phoneCanReach(text) == reach, "phone can reach " + text + ": " + flag(reach));
}

void computerOnlyRule(Harness& h) {
    const auto record = JSONValue::object({{"state", "showing"}, {"question", "Open it?"}});
    // Looks for the words "computer only" anywhere in the summary, so the rest of the wording may
    // change but this phrase must stay.
    h.check(AppState::askSummary(record, true).find("computer only") != std::string::npos,
            "tarvish bar: a computer-only ask says it isn't on the phone");
}

void longCopyRule(Harness& h) {
    Delivery d;
    d.tap = Delivery::Tap::copy;
    d.copy = std::string(1501, 'x');
    h.check(d.category() == "TODO_OPEN", "phone: a long copy's notification opens the app");
}

// Works on the source text of the phone link, not on its behaviour: a line naming one of the
// action types below as a string literal breaks the rule.
void actionTypeRule(Harness& h) {
    const std::string path = phoneLinkSource();
    std::string text;
    // A file that can't be opened leaves the text empty, and the last check then fails rather than
    // passing for want of lines.
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    // The markers carry their quotes, so they match string literals and not plain identifiers.
    // "copy" counts just when it follows "== ", which leaves it free as a field name, and
    // "localhost has no closing quote, so an address with a port matches too.
    static const std::vector<std::string> markers = {"== \"copy\"", "\"openFile\"", "\"viewArtifact\"", "\"openUrl\"",
                                                     "\"envValue\"", "\"revealInFinder\"", "\"localhost"};
    std::string offending;
    bool found = false;
    std::istringstream lines(text);
    // found is tested before the next line is read, so the scan ends at the first offending line
    // and the sentence quotes that one.
    for (std::string line; !found && std::getline(lines, line);) {
        const std::string t = trimmed(line);
        // Lines that are wholly a comment may name action types; a comment after code on the same
        // line is still searched.
        if (t.rfind("//", 0) == 0) continue;
        for (const auto& m : markers)
            if (t.find(m) != std::string::npos) {
                offending = t.substr(0, 80);
                found = true;
                break;
            }
    }
    h.check(!text.empty() && !found, "delivery: " + std::filesystem::path(path).filename().string() +
                                         " doesn't decide by action type (" + offending + ")");
}

}  // namespace tarvish::LogFollowCheck

namespace tarvish::LogFollowCheck {

// Compares the list of keys last sent with the list now. The answer holds positions in the new
// list, or no value when the whole list must go again.
void chatDeltaRules(Harness& h) {
    using Keys = std::vector<std::string>;
    using Positions = std::optional<std::vector<std::size_t>>;
    // In these keys the part before # stays the same while a message changes, and the number after
    // it moves, as when c#10 becomes c#42.
    const Keys sent = {"a#5", "b#3", "c#10"};
    auto gives = [](const Keys& before, const Keys& now, const Positions& wanted) {
        return PhoneChatDelta::toSend(before, now) == wanted;
    };
    // An optional without a value, which is not the same as an empty list of positions.
    const Positions whole;
    h.check(gives(sent, {"a#5", "b#3", "c#42"}, std::vector<std::size_t>{2}),
            "phone: a growing reply is just that reply, updated");
    h.check(gives(sent, {"a#5", "b#3", "c#10", "d#1"}, std::vector<std::size_t>{3}),
            "phone: a new message is appended alone");
    // With a gone from the front, b and c match at positions 0 and 1 of the new list, so just d at
    // position 2 is sent.
    h.check(gives(sent, {"b#3", "c#10", "d#1"}, std::vector<std::size_t>{2}),
            "phone: the oldest dropping off the window doesn't resend the list");
    h.check(gives(sent, {"a#5", "c#10"}, whole), "phone: one gone from the middle: the whole list");
    // Here the missing key was the last one sent, so a shorter list whose start still matches also
    // needs the whole list.
    h.check(gives({"a#5", "b#3", "q#4"}, {"a#5", "b#3"}, whole), "phone: a held message taken back: the whole list");
    h.check(gives(sent, {"x#1"}, whole) && gives({}, {"a#5"}, whole),
            "phone: nothing in common or a first look: the whole list");
}

}  // namespace tarvish::LogFollowCheck
