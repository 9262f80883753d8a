// AppState's run of the tool detection. The work alternates between the main thread (script
// calls, privacy rule, publishing) and Background (the history read, program look-ups, file
// checks); the look-ups themselves are ToolDetection's.
#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "core/ToolDetection.hpp"
#include "core/ToolInfo.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

namespace {

constexpr int historyProjectLimit = 50;

}  // namespace

void AppState::detectEnvironment() {
    auto rules = ToolDetection::rules(toolCatalog_->tools.get());
    std::weak_ptr<AppState> weak = weak_from_this();
    Background::run([weak, rules, path = claudeHistory] {
        std::string history = readClaudeHistory(path);
        MainQueue::post([weak, rules, history = std::move(history)] {
            auto app = weak.lock();
            if (!app) return;
            std::vector<std::string> kept;
            for (const auto& folder : app->engine_->recentProjects(history, historyProjectLimit))
                if (app->mayLook(folder) && ToolDetection::exists(folder)) kept.push_back(folder);
            Background::run([weak, rules, kept] {
                auto findings = ToolDetection::look(rules, kept);
                MainQueue::post([weak, findings = std::move(findings), kept] {
                    auto app = weak.lock();
                    if (!app) return;
                    app->toolCatalog_->detection().publish(app->engine_->detectTools(findings.installed, findings.files), kept);
                });
            });
        });
    });
}

}  // namespace tarvish
