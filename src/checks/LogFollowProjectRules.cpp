// The log-follow rules of new projects: where they are made and that an existing folder is never
// reused (step 1), how a brief handed over by URL is read (step 1), and how each template card's
// extras turn into questions (step 14).
#include <glib.h>

#include <filesystem>
#include <set>

#include "checks/LogFollowCheck.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Paths.hpp"
#include "setup/NewProject.hpp"

namespace tarvish::LogFollowCheck {
namespace {

namespace fs = std::filesystem;

// A query value percent-encoded as URL query items are: "&", "=", "#", "%" and blanks escaped,
// the rest of the printable ASCII kept.
std::string queryValue(const std::string& text) {
    char* e = g_uri_escape_string(text.c_str(), "!$'()*+,;:@/?", FALSE);
    std::string out = e;
    g_free(e);
    return out;
}

// Claude's CLAUDE.md of the sample brief: non-ASCII letters, a check mark, two line feeds.
const std::string sampleClaudeMD = "# Caf\u00e9 Sole\n\n\u00c5 brief \u2713";

void folderRules(Harness& h) {
    const std::string home = Paths::home();
    h.check(NewProject::parent({}, home) == home + "/Documents", "new project, no projects yet: Documents");
    h.check(NewProject::parent({home + "/Code/a", home + "/Code/b", home + "/Documents/c"}, home) == home + "/Code",
            "new project: where most of your projects are");
    std::error_code ec;
    fs::create_directories(h.projectFolder() + "/shop", ec);
    h.check(fs::path(NewProject::freeFolder("shop", h.projectFolder())).filename() == "shop-2",
            "new project: an existing folder is never reused");
}

void briefRules(Harness& h) {
    CoreEngine engine;
    const std::vector<std::pair<std::string, std::string>> items = {
        {"name", "Caf\u00e9 Sole"}, {"folder", "../../etc"}, {"template", "restaurant-menu"},
        {"claude", Harness::b64(sampleClaudeMD)}, {"prompt", Harness::b64("Build it.")}};
    std::string url = "tarvishmac://open-brief?";
    for (size_t i = 0; i < items.size(); ++i) url += (i ? "&" : "") + items[i].first + "=" + queryValue(items[i].second);
    auto brief = NewProject::lorvaneBrief(url, engine);
    h.check(brief && brief->claudeMD == sampleClaudeMD && brief->prompt == "Build it.",
            "Lorvane brief: CLAUDE.md and prompt arrive exactly");
    h.check(brief && brief->folder == "etc",
            "Lorvane brief: the folder name can't climb out (" + (brief ? brief->folder : std::string("nil")) + ")");
    h.check(!NewProject::lorvaneBrief("tarvishmac://open-brief?name=x", engine), "Lorvane brief: no brief, nothing to open");
    h.check(!NewProject::lorvaneBrief("tarvishmac://open-project", engine), "Lorvane brief: other links aren't briefs");
}

// Twelve nines: newer than any build, so every card of the script is offered.
constexpr const char* anyBuild = "999999999999";

void templateCardRules(Harness& h) {
    CoreEngine engine;
    auto cards = JSONValue::parse(engine.templateCards(anyBuild));
    const auto* list = cards ? cards->arrayItems() : nullptr;
    if (!list) return;
    for (const auto& card : *list) {
        const std::string id = card.stringAt("id").value_or("");
        auto fields = card["fields"];
        const size_t count = fields && fields->arrayItems() ? fields->arrayItems()->size() : 0;
        std::set<std::string> extras;
        if (auto optional = card["optional"]; optional && optional->arrayItems())
            for (const auto& extra : *optional->arrayItems())
                if (auto extraId = extra.isObject() ? extra.stringAt("id") : std::nullopt) extras.insert(*extraId);
        bool asksNothing = true;
        for (const auto& field : NewProject::formFields(card, {}))
            if (field.isObject() && field["extra"]) asksNothing = false;
        h.check(asksNothing, id + ": unticked extras ask nothing");
        h.check(NewProject::formFields(card, extras).size() == count,
                id + ": every extra ticked asks all of Lorvane's questions (" + std::to_string(count) + ")");
    }
}

}  // namespace

void newProjectRules(Harness& h, NewProjectStep step) {
    if (step == NewProjectStep::foldersAndBriefs) {
        folderRules(h);
        briefRules(h);
    } else {
        templateCardRules(h);
    }
}

}  // namespace tarvish::LogFollowCheck
