// The application's side of the custom buttons: saving through the store, then handing the
// whole set (project, user and session buttons with the enabled tools' presets) to the core
// script, which decides when each button shows.
#include <glib.h>

#include <cctype>

#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

std::string newButtonId() {
    char* uuid = g_uuid_string_random();
    std::string id = uuid;
    g_free(uuid);
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace

void AppState::pushButtons() {
    auto merged = engine_->mergeButtons(buttons_->allProjects(), buttons_->user(), buttons_->session());
    engine_->setButtons(engine_->resolveMoments(merged, installedActions()));
}

Result<std::string> AppState::save(JSONValue button, Session& session) {
    std::string id = button.stringAt("id").value_or(newButtonId());
    if (button.isObject()) button = button.with("id", id);
    if (Status stored = buttons_->add(button, session.project); !stored) return stored.error();
    pushButtons();
    engine_->usageCustomCreated({button}, button.stringAt("createdBy") == std::optional<std::string>("agent")
                                              ? "proposal"
                                              : "user");
    return id;
}

Status AppState::saveBatch(const std::vector<JSONValue>& buttons) {
    if (Status stored = buttons_->addUser(buttons); !stored) return stored;
    pushButtons();
    engine_->usageCustomCreated(buttons, "batch");
    return okStatus();
}

bool AppState::needsReview(const BarItem& item) const { return buttons_->needsReview(item); }

void AppState::trustReviewed(const BarItem& item) { buttons_->trustReviewed(item); }

}  // namespace tarvish
