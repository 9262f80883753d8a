#include "phone/PhoneMessages.hpp"

#include <algorithm>
#include <filesystem>

#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/TypedText.hpp"

namespace tarvish {

namespace {

// The time the typing step takes, for putting the user's draft back after it.
constexpr double typingTime = 0.4;

class AppMessages : public PhoneMessages {
public:
    explicit AppMessages(std::function<AppState&()> app) : appOf_(std::move(app)) {}

    JSONValue sessionsMessage() override {
        auto& app_ = appOf_();
        JSONValue::Array list;
        for (const auto& id : app_.order.get()) {
            auto session = app_.session(id);
            if (!session) continue;
            auto bar = app_.bars.get().find(id);
            list.push_back(JSONValue::object({
                {"id", JSONValue(id)},
                {"name", JSONValue(std::filesystem::path(session->project).filename().string())},
                {"project", JSONValue(session->project)},
                {"icon", JSONValue("")},
                {"claudeActive", JSONValue(bar != app_.bars.get().end() && bar->second.claudeActive)},
                {"working", JSONValue(false)},
            }));
        }
        return JSONValue::object({{"t", JSONValue("sessions")},
                                  {"list", JSONValue(std::move(list))},
                                  {"projects", JSONValue(JSONValue::Array{})},
                                  {"guests", JSONValue(JSONValue::Array{})},
                                  {"acks", JSONValue(true)}});
    }

    JSONValue todosMessage() override {
        return JSONValue::object({{"t", JSONValue("todos")},
                                  {"waiting", JSONValue(JSONValue::Array{})},
                                  {"history", JSONValue(JSONValue::Array{})}});
    }

    JSONValue barMessage(const std::string& session) override {
        JSONValue::Object bar{{"items", JSONValue(JSONValue::Array{})}, {"shortcuts", JSONValue(JSONValue::Array{})}};
        return JSONValue::object(
            {{"t", JSONValue("bar")}, {"session", JSONValue(session)}, {"bar", JSONValue(std::move(bar))}});
    }

    bool hasSession(const std::string& session) override { return appOf_().session(session) != nullptr; }

    std::optional<std::string> projectOf(const std::string& session) override {
        auto tab = appOf_().session(session);
        if (!tab) return std::nullopt;
        return tab->project;
    }

    // The text arrives as text, never as keys (TypedText). Without bracketed paste a line
    // break would be Enter and submit early, so the lines are joined by blanks; the carriage
    // return that submits follows the paste in a tab of our own (an outside terminal's typed
    // line is submitted already).
    void typeMessage(const std::string& session, const std::string& text, std::function<void()> typed) override {
        auto tab = appOf_().session(session);
        if (!tab) return;
        std::weak_ptr<Session> weak = tab;
        tab->submitAside(typingTime, [weak, text, typed = std::move(typed)] {
            auto s = weak.lock();
            if (!s || !s->canType()) return;
            std::string clean = TypedText::sanitize(text);
            if (s->detached || !s->typingTarget().keepsLineBreaks()) std::replace(clean.begin(), clean.end(), '\n', ' ');
            s->paste(clean);
            if (typed) typed();
            if (s->detached) return;
            MainQueue::afterDetached(Session::submitDelay, [weak] {
                auto tab = weak.lock();
                if (tab && !tab->detached) tab->typeKeys("\r");
            });
        });
    }

    void unqueue(const std::string& session, const std::string& text) override {
        if (auto tab = appOf_().session(session)) tab->unqueue(text);
    }

    JSONValue::Array chat(const std::string& session) override {
        auto& app = appOf_();
        JSONValue::Array out;
        for (auto& m : PhoneLink::shared().chatMessages(session, app.transcriptPath(session))) out.push_back(std::move(m));
        return out;
    }

    std::vector<sigc::connection> watch(std::function<void()> changed) override {
        auto& app_ = appOf_();
        return {app_.bars.changed().connect([changed](const auto&) { changed(); }),
                app_.order.changed().connect([changed](const auto&) { changed(); })};
    }

private:
    std::function<AppState&()> appOf_;
};

}  // namespace

std::shared_ptr<PhoneMessages> appPhoneMessages(std::function<AppState&()> app) {
    return std::make_shared<AppMessages>(std::move(app));
}

}  // namespace tarvish
