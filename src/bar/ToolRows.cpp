// The tool row (a tool's menu), the open action's row, the proposal row, and their stacked
// cards.
#include "kit/BarSymbols.hpp"
#include "bar/BarViewModel.hpp"
#include "bar/Pieces.hpp"

namespace tarvish::BarViewModel {

using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;
using OpKind = BarOp::Kind;

namespace {

// The pointer refers into in.tools, so it is good only as long as that input is. An unknown id
// gives null, and toolRow and toolCard then leave out the header pill and carry on.
const ToolInfo* toolOf(const BarInput& in, const std::string& id) {
    auto t = in.tools.find(id);
    return t == in.tools.end() ? nullptr : &t->second;
}

BarPiece headerPill(const ToolInfo& tool) {
    BarPiece p = Pieces::pill("tool:" + tool.id, tool.name, PillStyle::selected(), BarOp::of(OpKind::backToIdle),
                              std::nullopt, "Back");
    p.dot = tool.color;
    return p;
}

// Keeps the order of q.presetItems. The "item:" prefix keeps an item whose id is "new" or "close"
// from clashing with the fixed pieces that the callers add.
std::vector<BarPiece> presetPills(BarQueries& q, const std::string& toolId) {
    std::vector<BarPiece> out;
    for (const auto& item : q.presetItems(toolId))
        out.push_back(Pieces::pill("item:" + item.id, item.label, PillStyle::neutral(), BarOp::activate(item, toolId),
                                   Pieces::nonEmpty(item.icon), Pieces::nonEmpty(item.target)));
    return out;
}

std::string inlinePrompt(const BarInput::Action& a) {
    return a.item.action.stringAt("placeholder").value_or(a.envName);
}

}  // namespace

// Cuts a setup hint at its first " (" to drop a trailing remark: "foo login (once)" gives "foo
// login". A hint without one comes back whole, and a hint that begins with " (" gives an empty
// string.
std::string setupCommand(const std::string& hint) {
    auto cut = hint.find(" (");
    return cut == std::string::npos ? hint : hint.substr(0, cut);
}

// The first secret not known to be stored decides the pill. With A stored and B missing, B's setup
// item is offered; while B's answer is outstanding there is no pill, even if a later secret is
// known to be missing. With all stored, or none needed, the pill offers the hint's command in a
// new terminal instead.
std::optional<BarPiece> setupPill(const BarInput& in, BarQueries& q, const std::string& toolId,
                                  const std::string& hint) {
    (void)in;
    for (const auto& name : q.toolSecrets(toolId)) {
        std::optional<bool> stored = q.keyStored(name);
        if (!stored) return std::nullopt;  // the keyring has not answered yet
        if (*stored) continue;
        if (auto item = q.secretSetupItem(toolId, name))
            return Pieces::pill("setup", item->label, PillStyle::primary(), BarOp::activate(*item), "key");
        // A missing secret without a setup item ends the search: later secrets are not tried and
        // the terminal pill is used.
        break;
    }
    return Pieces::pill("setup", "Set up in New Terminal", PillStyle::quiet(),
                        BarOp::withText(OpKind::setupInNewTerminal, setupCommand(hint)), "terminal");
}

// The header and divot stand outside the scrolling container, so they stay in place while presets,
// fixed buttons, setup notice and toast scroll together.
std::vector<BarPiece> toolRow(const BarInput& in, BarQueries& q, const std::string& toolId) {
    const ToolInfo* tool = toolOf(in, toolId);
    std::vector<BarPiece> out;
    if (tool) out.push_back(headerPill(*tool));
    out.push_back(Pieces::simple(Kind::divot, "tool-divot"));
    std::vector<BarPiece> items = presetPills(q, toolId);
    if (!in.detached)
        items.push_back(Pieces::pill("new", "New", PillStyle::special(), BarOp::withTool(OpKind::newToolButton, toolId),
                                     "bolt",
                                     "Describe a new " + (tool ? tool->name : std::string()) +
                                         " button; Claude sets it up"));
    items.push_back(Pieces::iconButton("close", "xmark", "Close", BarOp::of(OpKind::backToIdle)));
    // A tool with no status entry gets no setup notice. The notice shows the whole hint, while the
    // terminal pill passes it through setupCommand; the notice also stays when setupPill has
    // nothing to offer yet.
    auto status = in.toolStatus.find(toolId);
    if (status != in.toolStatus.end() &&
        (status->second.kind == ToolStatus::Kind::missing || status->second.kind == ToolStatus::Kind::needsAuth)) {
        items.push_back(Pieces::text("needs-setup", "Needs setup: " + status->second.hint, Tone::needsSetup));
        if (auto setup = setupPill(in, q, toolId, status->second.hint)) items.push_back(std::move(*setup));
    }
    if (in.toastText) items.push_back(toast(*in.toastText, in.toastIsError));
    BarPiece scroll = Pieces::container(Kind::row, "tool-items", std::move(items));
    scroll.scrolls = !in.still;
    out.push_back(std::move(scroll));
    return out;
}

std::vector<BarPiece> actionRow(const BarInput& in, BarQueries& q, const BarInput::Action& a) {
    CoreEngine::Page page = q.actionPage(a.item, a.destination, a.envName);
    // An inline value is typed right in the row: the field replaces the icon and the question, and
    // this row adds no error or spinner of its own. actionCard puts the field below the question
    // instead.
    if (a.item.actionType() == "envValue" && page.inlineEnv) return {secretField(in, inlinePrompt(a))};
    BarPiece icon = Pieces::simple(Kind::symbolCircle, "action-icon");
    icon.icon = BarSymbols::symbol(a.item.icon);
    std::vector<BarPiece> out{icon, Pieces::text("question", page.question, Tone::prompt)};
    if (in.error) out.push_back(Pieces::text("error", *in.error, Tone::error));
    if (in.running) out.push_back(Pieces::simple(Kind::spinner, "spinner"));
    return out;
}

std::vector<BarPiece> proposalRow(const BarInput& in) {
    std::string label = "New button · ";
    std::string icon = "bolt";
    if (in.proposalButton) {
        label += in.proposalButton->stringAt("label").value_or("");
        icon = in.proposalButton->stringAt("icon").value_or("bolt");
    }
    std::vector<BarPiece> out{Pieces::pill("proposal", label, PillStyle::selected(), BarOp{}, icon),
                              Pieces::text("hint", "Suggested by Claude — review above", Tone::hint)};
    if (in.error) out.push_back(Pieces::text("error", *in.error, Tone::error));
    return out;
}

// Holds the same pills as toolRow but wraps them instead of scrolling, and has no divot or setup
// notice. The toast goes outside the wrap, so it does not flow among the buttons.
std::vector<BarPiece> toolCard(const BarInput& in, BarQueries& q, const std::string& toolId) {
    const ToolInfo* tool = toolOf(in, toolId);
    std::vector<BarPiece> out;
    if (tool) out.push_back(headerPill(*tool));
    std::vector<BarPiece> items = presetPills(q, toolId);
    if (!in.detached)
        items.push_back(Pieces::pill("new", "New", PillStyle::special(), BarOp::withTool(OpKind::newToolButton, toolId),
                                     "bolt"));
    items.push_back(Pieces::iconButton("close", "xmark", "Close", BarOp::of(OpKind::backToIdle)));
    out.push_back(Pieces::container(Kind::wrap, "tool-items", std::move(items)));
    if (in.toastText) out.push_back(toast(*in.toastText, in.toastIsError));
    return out;
}

std::vector<BarPiece> actionCard(const BarInput& in, BarQueries& q, const BarInput::Action& a) {
    CoreEngine::Page page = q.actionPage(a.item, a.destination, a.envName);
    std::vector<BarPiece> out{bigQuestion(page.question)};
    // A command to review is shown whole: the question cuts it to one short line.
    if (a.item.review && a.item.actionType() == "runCommand")
        if (auto command = a.item.action.stringAt("command"))
            out.push_back(Pieces::text("command", *command, Tone::command));
    if (a.item.actionType() == "envValue" && page.inlineEnv) out.push_back(secretField(in, inlinePrompt(a)));
    if (in.error) {
        BarPiece e = Pieces::text("error", *in.error, Tone::error);
        e.centred = true;
        out.push_back(std::move(e));
    }
    if (in.running) out.push_back(Pieces::simple(Kind::spinner, "spinner"));
    std::vector<BarPiece> right = rightSlot(in, q);
    // The buttons sit in a row that is the wrap's single child, so they are centred as one group.
    // An empty slot adds no piece at all.
    if (!right.empty()) {
        BarPiece line = Pieces::container(Kind::wrap, "buttons", {Pieces::container(Kind::row, "right", std::move(right))});
        line.centred = true;
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace tarvish::BarViewModel
