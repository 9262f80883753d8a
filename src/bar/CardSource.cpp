#include "bar/CardSource.hpp"

#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "platform/Paths.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

CardSource::CardSource(std::weak_ptr<SessionContext> weakContext, std::shared_ptr<SessionUI> ui)
    : context_(weakContext), ui_(ui) {
    auto context = weakContext.lock();
    if (!context || !ui) return;
    auto redraw = [this](const auto&) { changed.emit(); };
    auto add = [&](auto& published) { connections_.push_back(published.changed().connect(redraw)); };
    add(ui->mode);
    add(ui->running);
    add(ui->error);
    add(ui->secret);
    add(ui->proposal);
    add(ui->proposalScope);
    add(ui->proposalPinned);
    add(ui->batchItems);
    add(ui->batchOff);
    add(context->tools.tools);
    add(context->tools.toolStatus);
}

CardSource::~CardSource() {
    for (auto& c : connections_) c.disconnect();
}

CardInput CardSource::input() const {
    CardInput in;
    auto context = context_.lock();
    auto ui = ui_.lock();
    if (!context || !ui) return in;
    in.home = Paths::home();
    if (auto session = ui->session.lock()) in.project = session->project;
    in.error = ui->error.get();
    in.running = ui->running.get();
    in.secret = ui->secret.get();
    const SessionUI::Mode& mode = ui->mode.get();
    using Kind = SessionUI::Mode::Kind;
    if (mode.kind == Kind::action && mode.action) {
        const SessionUI::ActionContext& ctx = *mode.action;
        in.mode = CardInput::Mode::action;
        CardInput::Action a;
        a.item = ctx.item;
        a.toolId = ctx.toolId;
        a.fromTakeover = ctx.fromTakeover.has_value();
        a.values = ctx.values;
        a.envName = ctx.envName;
        a.envEnvironment = ctx.envEnvironment;
        a.destination = ctx.destination;
        if (!CardModel::isNewButton(ctx.item)) {
            a.page = context->engine.actionPage(ctx.item, ctx.destination, ctx.envName);
            if (CardModel::showsCard(a)) a.shown = ui->preview();
        }
        if (ctx.toolId) {
            if (auto tool = context->tools.tool(*ctx.toolId)) a.toolName = tool->name;
            const auto& statuses = context->tools.toolStatus.get();
            if (auto found = statuses.find(*ctx.toolId); found != statuses.end()) a.toolStatus = found->second;
        }
        in.action = std::move(a);
    } else if (mode.kind == Kind::proposal) {
        in.mode = CardInput::Mode::proposal;
        if (const auto& p = ui->proposal.get()) {
            in.proposalId = p->id;
            in.proposalButton = p->button;
            in.proposalSummary = p->summary;
        }
        in.proposalScope = ui->proposalScope.get();
        in.proposalPinned = ui->proposalPinned.get();
    } else if (mode.kind == Kind::batch) {
        in.mode = CardInput::Mode::batch;
        in.batchItems = ui->batchItems.get();
        in.batchOff = ui->batchOff.get();
    }
    return in;
}

std::string CardSource::openKey() const {
    auto ui = ui_.lock();
    if (!ui) return {};
    const SessionUI::Mode& mode = ui->mode.get();
    using Kind = SessionUI::Mode::Kind;
    switch (mode.kind) {
        case Kind::action: return mode.action ? CardModel::actionKey(mode.action->item, mode.action->toolId) : "";
        case Kind::proposal: return "proposal:" + (ui->proposal.get() ? ui->proposal.get()->id : std::string());
        case Kind::batch: return "batch";
        case Kind::tool:
        case Kind::idle: break;
    }
    return {};
}

std::string CardSource::value(const std::string& name) const {
    auto ui = ui_.lock();
    if (!ui || !ui->mode.get().action) return {};
    const auto& values = ui->mode.get().action->values;
    auto found = values.find(name);
    return found != values.end() ? found->second : std::string();
}

void CardSource::press(CardOp op) {
    auto ui = ui_.lock();
    if (!ui) return;
    switch (op) {
        case CardOp::none: return;
        case CardOp::cancelAction: ui->cancelAction(); return;
        case CardOp::confirm: ui->confirm(); return;
        case CardOp::rejectProposal: ui->rejectProposal(); return;
        case CardOp::saveProposal: ui->saveProposal(); return;
        case CardOp::cancelBatch: ui->cancelBatch(); return;
        case CardOp::saveBatch: ui->saveBatch(); return;
    }
}

template <typename F>
void CardSource::editAction(const std::string& key, F change) {
    auto ui = ui_.lock();
    if (!ui || key.empty() || openKey() != key) return;
    SessionUI::Mode mode = ui->mode.get();
    change(*mode.action);
    ui->mode.set(std::move(mode));
}

void CardSource::setValue(const std::string& key, const std::string& name, const std::string& value) {
    editAction(key, [&](SessionUI::ActionContext& ctx) { ctx.values[name] = value; });
}

void CardSource::setEnvName(const std::string& key, const std::string& value) {
    editAction(key, [&](SessionUI::ActionContext& ctx) { ctx.envName = value; });
}

void CardSource::setPicker(const std::string& key, const std::string& picker, const std::string& value) {
    editAction(key, [&](SessionUI::ActionContext& ctx) {
        if (picker == "environment") ctx.envEnvironment = value;
        else if (picker == "destination") ctx.destination = value;
    });
}

void CardSource::setSecret(const std::string& key, const std::string& value) {
    auto ui = ui_.lock();
    if (ui && !key.empty() && openKey() == key) ui->secret.set(value);
}

void CardSource::setScope(const std::string& key, const std::string& scope) {
    auto ui = ui_.lock();
    if (ui && !key.empty() && openKey() == key) ui->proposalScope.set(scope);
}

void CardSource::setPinned(const std::string& key, bool pinned) {
    auto ui = ui_.lock();
    if (ui && !key.empty() && openKey() == key) ui->proposalPinned.set(pinned);
}

void CardSource::setBatchItem(const std::string& key, const std::string& id, bool on) {
    auto ui = ui_.lock();
    if (!ui || key.empty() || openKey() != key) return;
    std::set<std::string> off = ui->batchOff.get();
    if (on) off.erase(id);
    else off.insert(id);
    ui->batchOff.set(std::move(off));
}

}  // namespace tarvish
