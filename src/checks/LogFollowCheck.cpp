#include "checks/LogFollowCheck.hpp"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

namespace tarvish::LogFollowCheck {
namespace {

namespace fs = std::filesystem;

// One step of the run order. A step without rules is not built yet: it prints one skip line
// naming what it would check.
struct Step {
    const char* what;
    std::function<void(Harness&)> rules;
};

// The run order. Entries with no rules belong to subsystems not built yet; the work that builds
// one puts its rule group in place of the empty entry.
const std::vector<Step>& steps() {
    static const std::vector<Step> order = {
        {"the new-project folder rules and the brief rules",
         [](Harness& h) { newProjectRules(h, NewProjectStep::foldersAndBriefs); }},
        {"the phone-question rules", phoneQuestionRules},
        {"the delivery table of bar actions to the phone", deliveryTableRules},
        {"the permission and question delivery rules", permissionRules},
        {"the phone-reach lines", reachRules},
        {"the computer-only question summary rule", computerOnlyRule},
        {"the copy rules", copyRules},
        {"the push-copy rules", pushCopyRules},
        {"the message-origin rule", messageOriginRule},
        {"the app-badge rule", badgeRule},
        {"the long-copy notification rule", longCopyRule},
        {"the action-type rule on the phone link's source", actionTypeRule},
        {"the phone-key rule", phoneKeyRule},
        {"the template-card rules", [](Harness& h) { newProjectRules(h, NewProjectStep::templateCards); }},
        {"the pasted-text, listen-only and own-tags rules", pastedTextRules},
        {"the Claude-start rules and the install-line rule", claudeStartRules},
        {"the transcript rules and the held-message rules", transcriptRules},
        {"the outbox rules", outboxRules},
        {"the chat-delta rules", chatDeltaRules},
    };
    return order;
}

// A new folder of this user's alone (mode 0700) in the shared temporary folder, named by the
// prefix, the process id and a random suffix: a predictable name there would let another user
// make it first, or a link by that name, and choose what the check writes into and deletes.
// Empty when it cannot be made; the rules that need it then fail on their own.
std::string tempFolder(const std::string& prefix) {
    const std::string pattern = prefix + std::to_string(::getpid()) + "-XXXXXX";
    GError* error = nullptr;
    gchar* made = g_dir_make_tmp(pattern.c_str(), &error);
    if (!made) {
        g_clear_error(&error);
        return {};
    }
    std::string path = made;
    g_free(made);
    return path;
}

// Removes the folder and what it holds; links inside are removed, never followed.
void removeAll(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);  // a folder that cannot be removed stays; nothing to report
}

}  // namespace

Harness::Harness(std::ostream& out) : out_(out) {}

Harness::~Harness() {
    removeAll(logFolder_);
    removeAll(projectFolder_);
}

void Harness::check(bool ok, const std::string& sentence) {
    out_ << (ok ? "ok   " : "FAIL ") << sentence << "\n";
    if (!ok) result_ = false;
}

void Harness::skip(const std::string& what) { out_ << "skip " << what << " (not built yet)\n"; }

const std::string& Harness::projectFolder() {
    if (projectFolder_.empty()) {
        projectFolder_ = tempFolder("tarvish-np-");
    }
    return projectFolder_;
}

const std::string& Harness::logFolder() {
    if (logFolder_.empty()) {
        logFolder_ = tempFolder("tarvish-logfollow-");
    }
    return logFolder_;
}

std::string Harness::b64(const std::string& text) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out = encoded;
    g_free(encoded);
    std::string url;
    for (char c : out) {
        if (c == '=') continue;
        url += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return url;
}

std::optional<BarItem> Harness::item(const std::string& actionJson, const std::string& source) {
    // Plain concatenation on purpose: a source holding a quote must break the record.
    const std::string text = R"({"id":"c1","key":"k","label":"Go","icon":"copy","target":"","kind":"suggestion",)"
                             R"("review":false,"source":")" + source + R"(","action":)" + actionJson + "}";
    return BarItem::decode(std::string_view(text));
}

std::string Harness::line(const std::map<std::string, JSONValue>& members) {
    JSONValue::Object object(members.begin(), members.end());
    return JSONValue(std::move(object)).json();
}

bool run(const std::optional<std::string>& sample, std::ostream& out) {
    bool result = true;
    {
        Harness h(out);
        for (const auto& step : steps()) {
            if (step.rules) step.rules(h);
            else h.skip(step.what);
        }
        // The sample rules time the transcript followers on a real log.
        if (sample) sampleRules(h, *sample);
        result = h.result();
    }
    out.flush();
    return result;
}

bool run(const std::optional<std::string>& sample) { return run(sample, std::cout); }

}  // namespace tarvish::LogFollowCheck
