// A new project from a template, with the real Claude Code: the sheet's template, its answers
// and an extra make the folder, the project's tab runs Claude Code with the first prompt on a
// real shell, and that prompt reaches the scripted Messages server as the user's first turn. The
// application makes the project's tab and starts its shell, so the journey runs over the state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "CentralHarness.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "core/KnownProjects.hpp"
#include "setup/NewProject.hpp"
#include "setup/NewProjectContext.hpp"
#include "setup/NewProjectSheet.hpp"
#include "sessions/PtyTerminal.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Variables of this process set for one test and put back after it: the tab's shell inherits
// them, as a desktop session's variables reach the application's terminals.
class ScopedVariables {
public:
    explicit ScopedVariables(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// True when some text in the request body holds `wanted`.
bool holds(const JSONValue& value, const std::string& wanted) {
    if (auto text = value.string()) return text->find(wanted) != std::string::npos;
    if (const auto* items = value.arrayItems())
        for (const auto& item : *items)
            if (holds(item, wanted)) return true;
    if (const auto* members = value.objectItems())
        for (const auto& [key, item] : *members)
            if (holds(item, wanted)) return true;
    return false;
}

TEST(NewProjectEndToEnd, ATemplatesFirstPromptReachesTheModel) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ProjectDir dir;
    ClaudeCodePeer peer;
    ASSERT_TRUE(peer.startServer().ok());
    const std::string folder = dir / "Cafe-Sole";
    peer.trust(folder);
    std::map<std::string, std::string> variables;
    for (const auto& kv : peer.claudeEnvironment()) {
        const auto eq = kv.find('=');
        const std::string name = kv.substr(0, eq);
        if (name == "HOME" || name.rfind("ANTHROPIC_", 0) == 0 || name == "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC" ||
            name == "DISABLE_AUTOUPDATER")
            variables[name] = kv.substr(eq + 1);
    }
    const char* path = std::getenv("PATH");
    variables["PATH"] = std::filesystem::path(ClaudeCodePeer::executable()).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin");
    ScopedVariables scoped(variables);

    auto savedFactory = Session::makeTerminal;
    Session::makeTerminal = [] { return std::make_unique<PtyTerminal>(); };
    auto app = shippedState();
    app->knownProjects().value().set({dir / "a", dir / "b"});

    // The website template: its two questions, "Yes" to the logo, the contact form extra and
    // the address it asks for.
    NewProjectSheet sheet(app->newProjectContext(), "0.1.0");
    sheet.chooseTemplates();
    size_t website = sheet.cards().size();
    for (size_t i = 0; i < sheet.cards().size(); ++i)
        if (sheet.cards()[i].stringOr("id") == "website") website = i;
    ASSERT_LT(website, sheet.cards().size());
    sheet.pick(website);
    sheet.setValue("project_name", "Cafe Sole");
    sheet.setValue("about", "Coffee and cake by the harbour.");
    sheet.setValue("has_logo", "Yes");
    sheet.setValue("logo_note", "logo.svg in the shared folder");
    sheet.toggleExtra("contact");
    EXPECT_FALSE(sheet.ready()) << "the extra's own question is required";
    sheet.setValue("form_email", "hello@cafe.test");
    ASSERT_TRUE(sheet.ready());
    sheet.build();
    EXPECT_EQ(sheet.problem(), std::nullopt);

    const std::string md = readFile(folder + "/CLAUDE.md");
    for (const char* answer : {"Cafe Sole", "Coffee and cake by the harbour.", "logo.svg in the shared folder", "hello@cafe.test"})
        EXPECT_NE(md.find(answer), std::string::npos) << answer << " in\n" << md;
    // The shell's "$(...)" drops the file's last line breaks.
    std::string prompt = readFile(folder + "/.tarvish/prompt.md");
    while (!prompt.empty() && prompt.back() == '\n') prompt.pop_back();
    ASSERT_FALSE(prompt.empty());
    ASSERT_EQ(app->order.get().size(), 1u);
    auto tab = app->session(app->order.get().front());
    EXPECT_EQ(tab->project, folder);

    // The tab's shell runs Claude Code with the prompt; the model gets it as the first turn.
    EXPECT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] {
        for (const auto& r : peer.requests())
            if (auto body = r["body"]; body && (*body)["messages"] && holds(*(*body)["messages"], prompt)) return true;
        return false;
    }, 90)) << [&] {
        std::string rows;
        for (const auto& row : tab->terminal->visibleRows()) rows += row + "\n";
        return rows;
    }();
    EXPECT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] {
        for (const auto& row : tab->terminal->visibleRows())
            if (row.find("Hello from the scripted server.") != std::string::npos) return true;
        return false;
    }, 30));

    for (auto id : std::vector<std::string>(app->order.get().begin(), app->order.get().end()))
        if (auto s = app->session(id)) app->closeSession(*s);
    MainQueue::drain();
    app->shutdown();
    Session::makeTerminal = savedFactory;
}

}  // namespace
