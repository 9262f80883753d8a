#include "bar/BarSource.hpp"

#include "bar/ActivityPill.hpp"
#include "bar/BarViewModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "core/Updates.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

// The view model's questions, asked of the core script and the keyring. Keyring answers are
// asynchronous: a name not yet known answers "not known", the read starts, and its answer
// redraws the bar. The answers are kept until a tool's menu opens again.
class BarSource::Queries : public BarQueries {
public:
    explicit Queries(BarSource& owner) : owner_(owner) {}

    bool hasPresets(const std::string& toolId) override {
        auto context = owner_.context_.lock();
        return context && !context->engine.presets(toolId, context->tools.presetOverrides.get()).empty();
    }
    std::vector<BarItem> presetItems(const std::string& toolId) override {
        auto context = owner_.context_.lock();
        if (!context) return {};
        return context->engine.presetItems(toolId, context->tools.presetOverrides.get());
    }
    CoreEngine::Page actionPage(const BarItem& item, const std::string& destination,
                                const std::string& envName) override {
        auto context = owner_.context_.lock();
        if (!context) return CoreEngine::Page{item.label, "OK", true, false, false};
        std::optional<std::string> dest;
        if (!destination.empty()) dest = destination;
        return context->engine.actionPage(item, dest, envName);
    }
    std::vector<std::string> toolSecrets(const std::string& toolId) override {
        auto context = owner_.context_.lock();
        return context ? context->engine.toolSecrets(toolId) : std::vector<std::string>{};
    }
    std::optional<bool> keyStored(const std::string& name) override {
        auto found = stored_.find(name);
        if (found != stored_.end()) return found->second;
        stored_[name] = std::nullopt;
        std::weak_ptr<bool> alive = alive_;
        SessionUI::readKey(name, [this, alive, name](std::optional<std::string> value) {
            if (!alive.lock()) return;
            stored_[name] = value.has_value();
            owner_.changed.emit();
        });
        return stored_[name];  // a keyring that answered at once is known now
    }
    std::optional<BarItem> secretSetupItem(const std::string& toolId, const std::string& envName) override {
        auto context = owner_.context_.lock();
        return context ? context->engine.secretSetupItem(toolId, envName) : std::nullopt;
    }
    // Keys may have been stored since: ask the keyring again next time.
    void forgetKeys() {
        alive_ = std::make_shared<bool>(true);
        stored_.clear();
    }

private:
    BarSource& owner_;
    std::map<std::string, std::optional<bool>> stored_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // answers to a forgotten read are dropped
};

BarSource::BarSource(std::weak_ptr<SessionContext> context, ActivityPill& pill, std::shared_ptr<SessionUI> ui,
                     bool stacked, bool still)
    : context_(std::move(context)), ui_(ui), pill_(pill), stacked_(stacked), still_(still),
      queries_(std::make_unique<Queries>(*this)) {
    watch();
}

BarSource::~BarSource() {
    for (auto& c : connections_) c.disconnect();
}

void BarSource::watch() {
    auto context = context_.lock();
    auto ui = ui_.lock();
    if (!context || !ui) return;
    auto redraw = [this](const auto&) { changed.emit(); };
    auto add = [&](auto& published) { connections_.push_back(published.changed().connect(redraw)); };
    connections_.push_back(ui->mode.changed().connect([this](const SessionUI::Mode&) { modeChanged(); }));
    add(ui->proposal);
    add(ui->batchItems);
    add(ui->batchOff);
    add(ui->secret);
    add(ui->error);
    add(ui->running);
    add(ui->toastText);
    add(ui->listening);
    add(ui->transcript);
    add(ui->levels);
    add(ui->askPrompt);
    add(ui->askDetails);
    // Only this tab's bar wakes it, not every other tab's.
    connections_.push_back(context->table.bars.entryChanged().connect([this, id = ui->sessionId](const std::string& tab) {
        if (tab == id) changed.emit();
    }));
    add(context->tools.tools);
    add(context->tools.enabledTools);
    add(context->tools.toolStatus);
    add(context->tools.presetOverrides);
    add(Updates::shared().readyVersion);
    add(Updates::shared().installing);
    add(Updates::shared().required);
    connections_.push_back(pill_.pillChanged.connect([this] { changed.emit(); }));
}

void BarSource::modeChanged() {
    auto ui = ui_.lock();
    if (ui && ui->mode.get().kind == SessionUI::Mode::Kind::tool) queries_->forgetKeys();
    changed.emit();
}

BarInput BarSource::input() const {
    BarInput in;
    auto context = context_.lock();
    auto ui = ui_.lock();
    in.stacked = stacked_;
    in.still = still_;
    in.brandsOpen = brandsOpen_;
    if (!context || !ui) return in;
    const SessionUI::Mode& mode = ui->mode.get();
    switch (mode.kind) {
        case SessionUI::Mode::Kind::idle: in.mode = BarInput::Mode::idle; break;
        case SessionUI::Mode::Kind::tool: in.mode = BarInput::Mode::tool; break;
        case SessionUI::Mode::Kind::action: in.mode = BarInput::Mode::action; break;
        case SessionUI::Mode::Kind::proposal: in.mode = BarInput::Mode::proposal; break;
        case SessionUI::Mode::Kind::batch: in.mode = BarInput::Mode::batch; break;
    }
    in.toolId = mode.toolId;
    if (mode.action)
        in.action = BarInput::Action{mode.action->item, mode.action->toolId, mode.action->envName,
                                     mode.action->destination};
    in.listening = ui->listening.get();
    in.levels = ui->levels.get();
    in.transcript = ui->transcript.get();
    if (const auto& ask = ui->askPrompt.get()) in.ask = BarInput::Ask{ask->question, ask->options};
    in.askDetails = ui->askDetails.get();
    in.toastText = ui->toastText.get();
    in.toastIsError = ui->toastIsError;
    in.secret = ui->secret.get();
    in.error = ui->error.get();
    in.running = ui->running.get();
    if (const auto& p = ui->proposal.get()) in.proposalButton = p->button;
    in.batchCount = static_cast<int>(ui->batchCount());
    in.sessionId = ui->sessionId;
    if (auto session = ui->session.lock()) in.detached = session->detached != nullptr;
    const auto& bars = context->table.bars.get();
    auto bar = bars.find(ui->sessionId);
    in.model = bar != bars.end() ? bar->second : BarModel::empty();
    in.enabledTools = context->tools.enabledTools.get();
    for (const auto& t : context->tools.tools.get()) in.tools[t.id] = t;
    in.toolStatus = context->tools.toolStatus.get();
    ActivityPill::State pill = pill_.pillState();
    in.claudes = pill.claudes;
    in.left = pill.left;
    in.activityLabel = std::move(pill.label);
    in.activityDot = std::move(pill.dot);
    in.activityOpen = in.detached ? pill.floatingOpen : pill.openInWindow;
    const Updates& updates = Updates::shared();
    in.readyVersion = updates.readyVersion.get();
    in.installing = updates.installing.get();
    in.updateRequired = updates.required.get();
    return in;
}

BarQueries& BarSource::queries() { return *queries_; }

BarContent BarSource::content() { return BarViewModel::build(input(), *queries_); }

void BarSource::setSecret(const std::string& text) {
    if (auto ui = ui_.lock()) ui->secret.set(text);
}

void BarSource::perform(const BarOp& op) {
    auto context = context_.lock();
    auto ui = ui_.lock();
    if (!context || !ui) return;
    performOn(*ui, *context, op);
}

void BarSource::performOn(SessionUI& ui, SessionContext& context, const BarOp& op) {
    using K = BarOp::Kind;
    switch (op.kind) {
        case K::none: return;
        case K::activate:
            if (op.item) ui.activate(*op.item, op.toolId, op.takeover, false);
            return;
        case K::runNow:
            if (op.item && op.takeover) ui.runNow(*op.item, *op.takeover);
            return;
        case K::openTool:
            if (op.toolId) ui.setMode(SessionUI::Mode::tool(*op.toolId));
            return;
        case K::backToIdle: ui.done(); return;
        case K::openBrands:
        case K::closeBrands:
            brandsOpen_ = op.kind == K::openBrands;
            changed.emit();
            return;
        case K::newButton:
            ui.pendingNewAction = true;
            if (auto item = context.engine.newActionItem()) ui.activate(*item, std::nullopt, std::nullopt, false);
            return;
        case K::newToolButton:
            if (op.toolId) ui.newAction(*op.toolId);
            return;
        case K::attachFiles: ui.attachFiles(); return;
        case K::dismissItem:
            if (op.text) context.engine.dismiss(*op.text);
            return;
        case K::cancelAction: ui.cancelAction(); return;
        case K::confirm: ui.confirm(); return;
        case K::saveEnv:
            if (op.item && op.takeover) ui.saveEnv(*op.item, *op.takeover);
            return;
        case K::dismissTakeover:
            if (op.takeover) ui.dismissTakeover(*op.takeover);
            return;
        case K::ignoreTakeover:
            if (op.takeover) ui.ignoreTakeover(*op.takeover);
            return;
        case K::sayItOutLoud:
            if (!op.takeover) return;
            ui.notifyWhenDone(true, op.text);
            ui.dismissTakeover(*op.takeover);
            ui.toast("I'll tell you when it's ready");
            return;
        case K::rejectProposal: ui.rejectProposal(); return;
        case K::saveProposal: ui.saveProposal(); return;
        case K::cancelBatch: ui.cancelBatch(); return;
        case K::saveBatch: ui.saveBatch(); return;
        case K::answer: ui.answer(op.text); return;
        case K::setupInNewTerminal:
            if (auto session = ui.session.lock(); session && op.text)
                context.tabs.newSession(session->project, *op.text, {});
            return;
        case K::speak: ui.speak(); return;
        case K::sendDictation:
            if (ui.listening.get()) ui.sendDictation();
            return;
        case K::cancelDictation:
            if (ui.listening.get()) ui.cancelDictation();
            return;
        case K::openInApp:
            // The outside terminal's conversation moves into a tab of ours.
            context.engine.usageRecord("action_clicked", "global.open-in-app");
            context.tabs.moveToApp(ui.sessionId);
            return;
        case K::update: update(op.flag, ui); return;
        case K::toggleActivity: pill_.toggle(ui); return;
    }
}

void BarSource::update(bool forced, SessionUI& ui) {
    Updates& updates = Updates::shared();
    if (!forced) {
        updates.restartToUpdate();
        return;
    }
    // This build is too old for the services. A copy that can't update itself says where the
    // update comes from instead of doing nothing.
    if (!updates.enabled()) {
        ui.toast(updateFromPackageManager);
        return;
    }
    if (updates.installing.get()) return;
    if (updates.readyVersion.get()) {
        updates.restartToUpdate();
        return;
    }
    updates.installWhenReady = true;
    updates.reportUpdate = [](const std::string&) {};
    updates.checkQuietly(true);
}

}  // namespace tarvish
