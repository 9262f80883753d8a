// The bar's frame: which form it takes, the state key, the brand list, the toast line, and the
// row and stacked layouts that place the rows of the other files.
#include "bar/BarViewModel.hpp"
#include "bar/Pieces.hpp"

namespace tarvish::BarViewModel {

using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;

namespace {

constexpr int rowSpacing = 10;     // between the parts of a tool, action, proposal or batch row
constexpr int cardSpacing = 14;    // between the stacked card's children
constexpr int listeningSpacing = 12;


const Takeover* takeoverOf(const BarInput& in) { return in.model.takeover ? &*in.model.takeover : nullptr; }

// The right slot on a line of its own, centred (the stacked card's buttons).
BarPiece centredButtons(std::vector<BarPiece> right) {
    BarPiece line = Pieces::container(Kind::wrap, "buttons",
                                      {Pieces::container(Kind::row, "right", std::move(right))});
    line.centred = true;
    return line;
}

std::vector<BarPiece> stackedContent(const BarInput& in, BarQueries& q) {
    switch (in.mode) {
        case BarInput::Mode::tool: return toolCard(in, q, in.toolId);
        case BarInput::Mode::action:
            if (in.action) return actionCard(in, q, *in.action);
            return {};
        case BarInput::Mode::proposal:
            return {Pieces::container(Kind::row, "proposal", proposalRow(in), rowSpacing),
                    centredButtons(rightSlot(in, q))};
        case BarInput::Mode::batch:
            return {Pieces::container(Kind::row, "batch", batchPrompt(), rowSpacing), centredButtons(rightSlot(in, q))};
        case BarInput::Mode::idle: break;
    }
    if (const Takeover* t = takeoverOf(in)) return takeoverCard(in, *t);
    std::vector<BarPiece> pills;
    if (auto a = activityPill(in)) pills.push_back(std::move(*a));
    if (auto u = updateButton(in)) pills.push_back(std::move(*u));
    for (auto& p : defaultPills(in, q)) pills.push_back(std::move(p));
    pills.push_back(in.detached ? openInAppButton() : speakButton());
    return {Pieces::container(Kind::wrap, "idle", std::move(pills))};
}

}  // namespace

std::string stateKey(const BarInput& in) {
    switch (in.mode) {
        case BarInput::Mode::tool: return "tool-" + in.toolId;
        case BarInput::Mode::action: return "action-" + (in.action ? in.action->item.id : std::string());
        case BarInput::Mode::idle: return "idle-" + (in.model.takeover ? in.model.takeover->id : std::string());
        case BarInput::Mode::proposal: return "proposal";
        case BarInput::Mode::batch: return "batch";
    }
    return "idle-";
}

std::vector<std::string> brandIds(const BarInput& in, BarQueries& q) {
    std::vector<std::string> out;
    for (const auto& id : in.enabledTools)
        if (q.hasPresets(id)) out.push_back(id);
    return out;
}

BarPiece toast(const std::string& text, bool isError) {
    return Pieces::text("toast", text, isError ? Tone::toastError : Tone::toast);
}

std::vector<BarPiece> batchPrompt() {
    BarPiece icon = Pieces::simple(Kind::symbolCircle, "batch-icon");
    icon.icon = "bolt";
    return {icon, Pieces::text("batch-text", "Turn these on?", Tone::prompt)};
}

BarContent build(const BarInput& in, BarQueries& q) {
    BarContent c;
    c.stateKey = stateKey(in);
    if (in.listening) {
        c.form = BarContent::Form::listening;
        c.left = listeningRow(in);
        c.leftSpacing = listeningSpacing;
        return c;
    }
    if (in.ask) {
        c.form = BarContent::Form::ask;
        c.left = {askRow(in)};
        return c;
    }
    if (in.stacked) {
        c.form = BarContent::Form::stacked;
        c.left = stackedContent(in, q);
        c.leftSpacing = cardSpacing;
        return c;
    }
    c.form = BarContent::Form::row;
    switch (in.mode) {
        case BarInput::Mode::tool:
            c.left = toolRow(in, q, in.toolId);
            c.leftSpacing = rowSpacing;
            return c;
        case BarInput::Mode::action:
            if (in.action) c.left = actionRow(in, q, *in.action);
            c.leftSpacing = rowSpacing;
            c.right = rightSlot(in, q);
            return c;
        case BarInput::Mode::proposal:
            c.left = proposalRow(in);
            c.leftSpacing = rowSpacing;
            c.right = rightSlot(in, q);
            return c;
        case BarInput::Mode::batch:
            c.left = batchPrompt();
            c.leftSpacing = rowSpacing;
            c.right = rightSlot(in, q);
            return c;
        case BarInput::Mode::idle: break;
    }
    if (const Takeover* t = takeoverOf(in)) {
        if (t->kind == "env") {
            c.left = {takeoverRow(in, *t)};
            c.right = rightSlot(in, q);
        } else {
            c.left = {centredQuestion(in, *t)};
        }
        return c;
    }
    BarPiece row = Pieces::container(Kind::row, "default", defaultPills(in, q));
    row.scrolls = !in.still;
    c.left = {std::move(row)};
    c.right = rightSlot(in, q);
    return c;
}

}  // namespace tarvish::BarViewModel
