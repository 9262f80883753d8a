/*
 * Turns a bar item's action into a Delivery and that into the phone's wire fields and push
 * category. The checks run in a fixed order and return early: several choices win over a
 * permission, and a permission wins over the action's type. What no branch changes keeps the
 * defaults, a plain run without unlock. Links and files pass through phoneCanReach or phoneCanSee,
 * and a target that fails is marked for the computer only.
 */
#include "phone/Delivery.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "actions/ActionRecord.hpp"
#include "actions/CopyText.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/PhoneText.hpp"
#include "platform/SafeFile.hpp"
#include "sessions/ArtifactSheet.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A missing member, or an action that is no object, reads as empty text, so callers cannot tell
// absent from empty.
std::string member(const JSONValue& action, std::string_view key) {
    return action.isObject() ? action.stringAt(key).value_or("") : "";
}

}  // namespace

Delivery Delivery::of(const BarItem& item, const std::optional<std::string>& kind, int choices,
                      const std::optional<std::string>& session, PhoneContext& context) {
    Delivery d;
    const JSONValue& action = item.action;
    const std::string type = item.actionType();
    // Letting Claude Code run something needs the owner's confirmation on the phone, whether
    // the card offers one answer or several (Claude Code's own prompt always offers several).
    const bool permission = kind && (*kind == "permission" || *kind == "denied");
    // With two or more items the first one's action type no longer counts. A permission card with
    // three choices gives tap answer with unlock set and allow unset; with one choice it stays a
    // run with both set.
    if (choices >= 2) {
        d.tap = Tap::answer;
        d.unlock = permission;
        return d;
    }
    if (permission) {
        d.unlock = d.allow = true;
        return d;
    }
    if (type == "copy") {
        // A file copy needs a session, its tab and a resolved text. If one is lacking, the tap
        // stays run and no copy text is set.
        if (action["file"]) {
            if (session) {
                if (auto tab = context.table.session(*session)) {
                    const std::string cwd = tab->cwd.get();
                    auto copied = CopyText::resolve(ActionRecord::from(action), tab->project,
                                                    cwd.empty() ? std::nullopt : std::optional<std::string>(cwd),
                                                    context.engine);
                    if (copied) {
                        d.tap = Tap::copy;
                        d.copy = copied->text;
                    }
                }
            }
            return d;
        }
        d.tap = Tap::copy;
        d.copy = member(action, "text");
        return d;
    }
    if (type == "envValue") {
        d.tap = Tap::key;
        d.unlock = true;
        d.keyName = member(action, "name");
        d.keyHelp = member(action, "helpUrl");
        return d;
    }
    if (type == "openUrl") {
        const bool reach = phoneCanReach(member(action, "url"));
        d.tap = reach ? Tap::view : Tap::run;
        d.macOnly = !reach;
        return d;
    }
    if (type == "viewArtifact" || type == "openFile") {
        std::string target = member(action, "path");
        // The url stands in only when path is missing or not a string; an empty path string is
        // kept.
        if (!action["path"] || !action["path"]->string()) target = member(action, "url");
        const bool ok = target.rfind("http", 0) == 0 ? phoneCanReach(target) : phoneCanSee(target, context.table);
        d.tap = ok ? Tap::view : Tap::run;
        d.macOnly = !ok;
        return d;
    }
    if (type == "revealInFinder" || type == "reviewChanges") {
        d.macOnly = true;
        return d;
    }
    if (type == "runCommand" || type == "connectDomain" || type == "updateApp") d.unlock = true;
    return d;
}

bool Delivery::phoneCanReach(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    // The scheme and host are copied into strings here because GLib's pointers die with the unref
    // below.
    const std::string scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    std::string host = g_uri_get_host(uri) ? lower(g_uri_get_host(uri)) : "";
    const bool hasHost = g_uri_get_host(uri) != nullptr;
    g_uri_unref(uri);
    if (scheme != "http" && scheme != "https") return false;
    if (!hasHost) return false;
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(host.begin());
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
    if (host.empty()) return false;
    if (host == "localhost" || host == "0.0.0.0" || host == "::1" || endsWith(host, ".localhost") ||
        endsWith(host, ".local"))
        return false;
    std::vector<long> numbers;
    size_t start = 0;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        std::string piece = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // At most nine digits keeps the value below one billion, so std::stol cannot overflow even
        // where long has 32 bits.
        if (!piece.empty() && piece.size() <= 9 &&
            std::all_of(piece.begin(), piece.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            numbers.push_back(std::stol(piece));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (numbers.size() == 4) {
        const long a = numbers[0], b = numbers[1];
        if (a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168))
            return false;
    }
    return true;
}

bool Delivery::phoneCanSee(const std::string& path, const SessionTable& table) {
    // The sheet's own rule and the table's mayLook come first, so a file they refuse is not read
    // at all.
    if (!ArtifactSheet::shows(path, [&table](const std::string& real) { return table.mayLook(real); })) return false;
    // Read through the safe reader as the file's answer reads it: a FIFO or a device never
    // blocks or counts, nothing past the limit is read, and a link (which the answer refuses,
    // so that no link leads out of the project) is not offered for viewing.
    return SafeFile::read(path, maxSeeBytes).ok();
}

JSONValue Delivery::fields(bool forPush) const {
    JSONValue::Object out{{"tap", JSONValue(tapName(tap))}, {"unlock", JSONValue(unlock)}};
    if (macOnly) out["macOnly"] = JSONValue(true);
    // A text of exactly maxPushCopy characters still goes with a push. A longer one is dropped
    // from the fields while tap still says copy.
    if (copy && !(forPush && PhoneText::characters(*copy) > maxPushCopy)) out["copy"] = JSONValue(*copy);
    if (keyName)
        out["key"] = JSONValue::object({{"name", JSONValue(*keyName)}, {"help", JSONValue(keyHelp.value_or(""))}});
    return JSONValue(std::move(out));
}

std::string Delivery::category() const {
    switch (tap) {
        // The allow flag matters for the category only under run.
        case Tap::run: return allow ? "TODO_ALLOW" : "TODO_RUN";
        case Tap::view: return "TODO_VIEW";
        case Tap::answer: return "TODO_ANSWER";
        case Tap::copy:
        case Tap::key: return "TODO_OPEN";
    }
    return "TODO_RUN";
}

const std::set<std::string>& Delivery::categories() {
    static const std::set<std::string> all{"TODO_RUN", "TODO_ALLOW", "TODO_VIEW", "TODO_OPEN", "TODO_ANSWER"};
    return all;
}

std::string Delivery::tapName(Tap tap) {
    switch (tap) {
        case Tap::run: return "run";
        case Tap::copy: return "copy";
        case Tap::view: return "view";
        case Tap::key: return "key";
        case Tap::answer: return "answer";
    }
    return "run";
}

std::optional<Delivery::Tap> Delivery::tapNamed(const std::string& name) {
    // Searching through tapName keeps both directions in step, but a new Tap must be added to this
    // list too, or its name is not found.
    for (Tap t : {Tap::run, Tap::copy, Tap::view, Tap::key, Tap::answer})
        if (tapName(t) == name) return t;
    return std::nullopt;
}

}  // namespace tarvish
