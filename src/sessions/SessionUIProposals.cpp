// Proposals and batches: buttons Claude proposed through the socket, shown for the user's
// decision (further single proposals wait in a queue), stored through the session services, and
// answered to the waiting request with a small JSON text.
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "core/ToolCatalog.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/SessionUIContext.hpp"

namespace tarvish {

namespace {

// Links two places: takeProposalSource hands it out until onboarding is recorded as done, and
// proposalsDecided records that only for proposals carrying it.
constexpr const char* onboardingSource = "onboarding";

// Items without a text id all map to the empty string, so they share one key when looked up in
// batchOff.
std::string idOf(const JSONValue& item) { return item.stringAt("id").value_or(""); }

}  // namespace

// Reading the source uses up the pending new-action mark: the first call returns "new_action", the
// next one falls through to the setting. Call it once per proposal or batch.
std::string SessionUI::takeProposalSource() {
    if (pendingNewAction) {
        pendingNewAction = false;
        return "new_action";
    }
    auto ctx = contextOf(*this);
    // Only a stored true counts. An unset value, or no context at all, leaves the source as
    // onboarding.
    if (ctx && ctx->settings.config().boolAt("onboardingProposalsDone") == std::optional<bool>(true)) return "session";
    return onboardingSource;
}

// Shows the proposal only when none is up and the mode is idle or proposal; otherwise it joins the
// back of the queue. With an action card open, for instance, it waits. Rejecting or saving a
// proposal takes the next one from the front, so they appear in order of arrival.
void SessionUI::present(Proposal p) {
    const auto kind = mode.get().kind;
    if (proposal.get() || (kind != Mode::Kind::idle && kind != Mode::Kind::proposal)) {
        queuedProposals.push_back(std::move(p));
        return;
    }
    // Read before p is moved away below. These are starting values for the card; saveProposal
    // reads back whatever they have become.
    proposalScope.set(p.button.stringAt("scope").value_or("project"));
    proposalPinned.set(p.button.boolAt("pinned").value_or(false));
    proposal.set(std::move(p));
    setMode(Mode::proposal());
}

void SessionUI::rejectProposal() {
    if (auto shown = proposal.get()) {
        if (shown->reply) shown->reply(std::string(rejectedAnswer));
        if (auto ctx = contextOf(*this))
            ctx->engine.usageProposalSingle("proposal_skipped", shown->button, shown->src, std::nullopt);
        proposalsDecided(shown->src);
    }
    proposal.set(std::nullopt);
    setMode(Mode::idle());
    // The shown proposal is cleared and the mode is idle by now, otherwise present would put the
    // next one straight back in the queue. It is popped before the call because present may append
    // to the same queue.
    if (!queuedProposals.empty()) {
        Proposal next = std::move(queuedProposals.front());
        queuedProposals.pop_front();
        present(std::move(next));
    }
}

// Nothing is answered or cleared until the store has succeeded. A failed save leaves the card up
// and the request waiting, so the user can save again or reject.
void SessionUI::saveProposal() {
    if (!proposal.get()) return;
    auto ctx = contextOf(*this);
    auto s = session.lock();
    if (!ctx || !s) return;
    Proposal shown = *proposal.get();
    JSONValue button = shown.button;
    const std::string scope = proposalScope.get();
    // The card's scope and pin replace those the button was proposed with.
    if (button.isObject()) button = button.with("scope", scope).with("pinned", proposalPinned.get());
    // A session button is tied to the Claude session known to this tab's bar, or to the tab's own
    // id when there is none.
    if (scope == "session") {
        std::optional<std::string> claudeSession;
        if (auto bar = ctx->table.bars.get().find(sessionId); bar != ctx->table.bars.get().end())
            claudeSession = bar->second.claudeSessionId;
        button = button.with("sessionId", claudeSession.value_or(sessionId));
    }
    Result<std::string> saved = ctx->services.saveButton(button, *s);
    if (!saved.ok()) {
        error.set("Could not save: " + saved.error().message);
        return;
    }
    // The stored button carries the id it was given.
    if (button.isObject()) button = button.with("id", *saved);
    if (shown.reply)
        shown.reply(JSONValue::object({{"status", "saved"}, {"id", *saved}, {"scope", scope}}).json());
    ctx->engine.usageProposalSingle("proposal_accepted", button, shown.src, std::nullopt);
    proposalsDecided(shown.src);
    proposal.set(std::nullopt);
    setMode(Mode::idle());
    toast("Saved \u201c" + button.stringAt("label").value_or("button") + "\u201d (" + scope + ")");
    if (!queuedProposals.empty()) {
        Proposal next = std::move(queuedProposals.front());
        queuedProposals.pop_front();
        present(std::move(next));
    }
}

// One batch can wait at a time, so an unanswered older request is told it was superseded before
// its data is replaced. Items that extend a button of a tool known not to be ready start switched
// off.
void SessionUI::presentBatch(std::vector<JSONValue> items, JSONValue invalid, Reply reply, JSONValue result,
                             std::string src) {
    // The reply is moved out and the member nulled before the call, since a move need not leave it
    // empty. That way a request is answered once.
    if (auto older = std::move(batchReply)) {
        batchReply = nullptr;
        older(std::string(supersededAnswer));
    }
    batchResult = std::move(result);
    batchSrc = std::move(src);
    batchInvalid = std::move(invalid);
    std::set<std::string> off;
    if (auto ctx = contextOf(*this)) {
        const auto& status = ctx->tools.toolStatus.get();
        for (const auto& item : items) {
            const auto id = item.stringAt("id");
            const auto button = item["button"];
            const auto extends = button ? button->stringAt("extends") : std::nullopt;
            // Without an id the item cannot be named in the off set, and without extends there is
            // no tool to look up; both stay on.
            if (!id || !extends) continue;
            auto found = status.find(toolOfButtonId(*extends));
            // A tool with no recorded status is left on; only a known status other than ready
            // switches the item off.
            if (found != status.end() && found->second.kind != ToolStatus::Kind::ready) off.insert(*id);
        }
    }
    batchItems.set(std::move(items));
    batchOff.set(std::move(off));
    batchReply = std::move(reply);
    mode.set(Mode::batch());
    if (auto ctx = contextOf(*this); ctx && isActiveSession()) ctx->engine.setBusy(true);
}

// Counts over the items, not the off set: items a, b and c with b off give 2, and an off id that
// matches no item changes nothing.
size_t SessionUI::batchCount() const {
    size_t on = 0;
    for (const auto& item : batchItems.get())
        if (!batchOff.get().count(idOf(item))) ++on;
    return on;
}

// Splits the items by the off set and stores the chosen buttons in one call. If that fails, the
// batch stays up with its reply still pending, ready for another try.
void SessionUI::saveBatch() {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    std::vector<JSONValue> chosen;
    JSONValue::Array skipped;
    for (const auto& item : batchItems.get()) {
        if (batchOff.get().count(idOf(item))) {
            if (auto id = item["id"]) skipped.push_back(*id);
        } else {
            chosen.push_back(item);
        }
    }
    std::vector<JSONValue> buttons;
    for (const auto& item : chosen)
        if (auto button = item["button"]) buttons.push_back(*button);
    if (Status stored = ctx->services.saveButtons(buttons); !stored.ok()) {
        error.set("Could not save: " + stored.error().message);
        return;
    }
    JSONValue::Array saved;
    std::vector<std::string> accepted;
    for (const auto& item : chosen) {
        if (auto id = item["id"]) saved.push_back(*id);
        if (auto id = item.stringAt("id")) accepted.push_back(*id);
    }
    // With a, b and c offered and b off, the answer lists a and c as saved and b as skipped, plus
    // the invalid entries kept from presentBatch.
    if (auto reply = std::move(batchReply)) {
        batchReply = nullptr;
        reply(JSONValue::object({{"status", "saved"},
                                 {"saved", JSONValue(std::move(saved))},
                                 {"skipped", JSONValue(std::move(skipped))},
                                 {"invalid", batchInvalid}})
                  .json());
    }
    toast("Turned on " + std::to_string(chosen.size()));
    ctx->engine.usageProposalDecided(batchResult, accepted, batchSrc);
    proposalsDecided(batchSrc);
    endBatch();
}

// Counts as a decision with nothing accepted, so turning down an onboarding batch also marks
// onboarding as done.
void SessionUI::cancelBatch() {
    if (auto reply = std::move(batchReply)) {
        batchReply = nullptr;
        reply(std::string(rejectedAnswer));
    }
    if (auto ctx = contextOf(*this)) ctx->engine.usageProposalDecided(batchResult, {}, batchSrc);
    proposalsDecided(batchSrc);
    endBatch();
}

// Drops the reply without calling it, so callers must have answered the request first.
void SessionUI::endBatch() {
    batchReply = nullptr;
    batchItems.set({});
    batchOff.set({});
    setMode(Mode::idle());
    returnFocus();
}

// Called for acceptance and refusal alike. Once the flag is stored, takeProposalSource stops
// returning the onboarding source.
void SessionUI::proposalsDecided(const std::string& src) {
    if (src != onboardingSource) return;
    auto ctx = contextOf(*this);
    if (ctx) ctx->settings.set("onboardingProposalsDone", true);
}

}  // namespace tarvish
