// Speak-up questions: after each refresh the core script may raise one question on a bar (the
// Claude's own, else the active tab's or the first floating bar's), when that bar is free. At
// most one stands; it is withdrawn when its reason has gone. The acting answer stops the
// processes left running, or opens the activity panel.
#include "activity/ActivityMonitor.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

namespace {

bool stillHolds(const ActivitySnapshot& snap, const ActivityAsk& ask) {
    for (const auto& claude : snap.claudes) {
        if (ask.kind == "left") {
            for (const auto& p : claude.procs)
                if (p.status == "left" && std::find(ask.keys.begin(), ask.keys.end(), p.key) != ask.keys.end())
                    return true;
        } else if (claude.id == ask.claude && claude.runaway) {
            return true;
        }
    }
    return false;
}

std::optional<ActivityAsk> askScript(CoreEngine& engine, const std::string& snap, const std::string& asked, bool named) {
    const std::string answer = engine.string("activitySpeakUp", {snap, asked, named});
    if (answer.empty() || answer == "undefined") return std::nullopt;
    return ActivityAsk::decodeText(answer);
}

}  // namespace

void ActivityMonitor::speakUp() {
    auto context = sessions_.lock();
    if (!context) return;
    if (asking_) {
        auto ui = context->table.ui(asking_->bar);
        const bool shown = ui && ui->askPrompt.get() && ui->askPrompt.get()->question == asking_->ask.question;
        if (!stillHolds(snapshot.get(), asking_->ask)) {
            asking_.reset();
            if (shown) ui->expireAsk();
        } else if (shown) {
            return;
        } else {
            asking_.reset();
        }
    }
    if (asking_) return;

    std::string snap = snapshot.get().json();
    if (snap.empty()) snap = "{}";
    JSONValue::Array keys(asked_.begin(), asked_.end());
    const std::string asked = JSONValue(std::move(keys)).json();

    auto ask = askScript(context->engine, snap, asked, false);
    if (!ask) return;
    std::shared_ptr<SessionUI> target = context->table.ui(ask->claude);
    if (!target) {
        if (const auto& active = context->table.activeId.get()) target = context->table.ui(*active);
        if (!target) {
            const auto floating = context->table.floatingIds();
            if (!floating.empty()) target = context->table.ui(floating.front());
        }
        // The question's own Claude has no bar: the script may name it in the words.
        if (auto named = askScript(context->engine, snap, asked, true)) ask = std::move(named);
    }
    if (!target) return;

    const auto& bars = context->table.bars.get();
    auto model = bars.find(target->sessionId);
    const bool free = !target->askPrompt.get() && target->mode.get() == SessionUI::Mode::idle() &&
                      !target->listening.get() && (model == bars.end() || !model->second.takeover);
    if (!free) return;

    asked_.push_back(ask->key);
    asking_ = Asking{target->sessionId, *ask};
    std::weak_ptr<ActivityMonitor> weak = weak_from_this();
    const std::string bar = target->sessionId;
    const ActivityAsk copy = *ask;
    target->putQuestion(SessionUI::AskPrompt{ask->question, {ask->cta, ask->other}},
                        [weak, bar, copy](std::optional<std::string> choice) {
                            if (auto self = weak.lock()) self->answered(bar, copy, choice);
                        });
}

void ActivityMonitor::answered(const std::string& bar, const ActivityAsk& ask, const std::optional<std::string>& choice) {
    asking_.reset();
    if (choice != ask.cta) return;
    if (ask.kind == "left") {
        std::vector<ActivityProc> left;
        for (const auto& claude : snapshot.get().claudes)
            for (const auto& p : claude.procs)
                if (p.status == "left" && std::find(ask.keys.begin(), ask.keys.end(), p.key) != ask.keys.end())
                    left.push_back(p);
        stop(left, true);
        return;
    }
    auto context = sessions_.lock();
    auto ui = context ? context->table.ui(bar) : nullptr;
    if (!ui || floatingPanel_) return;
    auto session = ui->session.lock();
    if (!openInWindow.get() || (session && session->detached)) toggle(*ui);
}

}  // namespace tarvish
