#include "phone/PhoneMessages.hpp"

#include <filesystem>

#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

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
