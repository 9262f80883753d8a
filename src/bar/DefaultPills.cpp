// The idle row's pills and the right slot of every mode, with the shared pills (activity,
// update, speak, open in Tarvish).
#include <cstdio>

#include "bar/BarViewModel.hpp"
#include "kit/Palette.hpp"
#include "bar/Pieces.hpp"
#include "platform/TextSize.hpp"

namespace tarvish::BarViewModel {

using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;
using OpKind = BarOp::Kind;

namespace {

bool needsSetup(const BarInput& in, const std::string& toolId, std::string* hint) {
    auto s = in.toolStatus.find(toolId);
    if (s == in.toolStatus.end()) return false;
    if (s->second.kind != ToolStatus::Kind::missing && s->second.kind != ToolStatus::Kind::needsAuth) return false;
    if (hint) *hint = s->second.hint;
    return true;
}

// The catalogue's pill text is a colour when it reads as "#rrggbb"; otherwise (the shipped
// catalogue gives a short name there) the pill takes a dark shade of the tool's own colour, so
// a name never turns into a black pill.
std::string toolPillColor(const ToolInfo& tool) {
    const std::string& p = tool.pill;
    bool hex = p.size() == 7 && p[0] == '#' &&
               p.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (hex) return p;
    HexColor c = HexColor::parse(tool.color);
    HexColor base = HexColor::parse(Palette::charcoal);
    constexpr double share = 0.35;
    auto mix = [&](double a, double b) { return static_cast<int>((a * share + b * (1 - share)) * 255 + 0.5); };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", mix(c.red, base.red), mix(c.green, base.green),
                  mix(c.blue, base.blue));
    return buf;
}

BarPiece toolPill(const BarInput& in, const ToolInfo& tool) {
    std::string hint;
    bool setup = needsSetup(in, tool.id, &hint);
    BarPiece p = Pieces::pill("tool:" + tool.id, tool.name, PillStyle::tool(toolPillColor(tool)),
                              BarOp::withTool(OpKind::openTool, tool.id));
    p.dot = tool.color;
    if (setup) p.help = "Needs setup: " + hint;
    p.badge = setup;
    return p;
}

BarPiece itemPill(const std::string& id, const BarItem& item, PillStyle style) {
    return Pieces::pill(id, item.label, std::move(style), BarOp::activate(item), Pieces::nonEmpty(item.icon),
                        Pieces::nonEmpty(item.target));
}

}  // namespace

std::vector<BarPiece> defaultPills(const BarInput& in, BarQueries& q) {
    std::vector<BarPiece> out;
    std::vector<std::string> brands = brandIds(in, q);
    bool many = brands.size() >= 2;
    if (!in.detached) {
        out.push_back(Pieces::iconButton("attach", "plus", "Add a photo or file to your message",
                                         BarOp::of(OpKind::attachFiles)));
        if (!in.enabledTools.empty()) out.push_back(Pieces::simple(Kind::divot, "attach-divot"));
    }
    if (many && !in.brandsOpen) {
        BarPiece dots = Pieces::simple(Kind::dotStack, "dots");
        for (const auto& id : brands)
            if (auto t = in.tools.find(id); t != in.tools.end()) dots.colors.push_back(t->second.color);
        dots.op = BarOp::of(OpKind::openBrands);
        out.push_back(std::move(dots));
    }
    if (!many || in.brandsOpen) {
        for (const auto& id : brands)
            if (auto t = in.tools.find(id); t != in.tools.end()) out.push_back(toolPill(in, t->second));
    }
    if (many && in.brandsOpen) {
        out.push_back(Pieces::iconButton("close-tools", "xmark", "Close tools", BarOp::of(OpKind::closeBrands)));
    } else {
        out.push_back(Pieces::pill("new-button", "New Button", PillStyle::special(), BarOp::of(OpKind::newButton),
                                   "bolt", "Describe a button you want; Claude builds it"));
    }
    if (!in.model.pinned.empty()) out.push_back(Pieces::simple(Kind::divot, "pinned-divot"));
    for (const auto& item : in.model.pinned) out.push_back(itemPill("pinned:" + item.id, item, PillStyle::neutral()));
    const auto& suggestions = in.model.contextual;
    if (!suggestions.empty()) {
        const BarItem& first = suggestions.front();
        out.push_back(Pieces::simple(Kind::divot, "suggestion-divot"));
        out.push_back(itemPill("suggestion:" + first.id, first, PillStyle::contextual()));
        out.push_back(Pieces::iconButton("dismiss:" + first.id, "xmark", "Dismiss " + first.label,
                                         BarOp::withText(OpKind::dismissItem, first.id)));
        if (suggestions.size() >= 2) {
            BarPiece more = Pieces::simple(Kind::moreMenu, "more");
            more.label = "+" + std::to_string(suggestions.size() - 1);
            for (size_t i = 1; i < suggestions.size(); ++i)
                more.entries.emplace_back(suggestions[i].label, BarOp::activate(suggestions[i]));
            out.push_back(std::move(more));
        }
    }
    if (in.toastText) out.push_back(toast(*in.toastText, in.toastIsError));
    return out;
}

std::optional<BarPiece> activityPill(const BarInput& in) {
    if (in.claudes <= 0 && in.left <= 0) return std::nullopt;
    BarPiece p = Pieces::simple(Kind::activityPill, "activity");
    p.label = in.activityLabel;
    p.dot = in.activityDot;
    p.help = std::string(activityHelp);
    p.flag = in.activityOpen;
    p.op = BarOp::of(OpKind::toggleActivity);
    return p;
}

std::optional<BarPiece> updateButton(const BarInput& in) {
    if (!in.readyVersion && !in.updateRequired) return std::nullopt;
    bool forced = in.updateRequired && !in.readyVersion;
    std::string label, icon, help;
    if (in.installing) {
        label = "Updating…";
        icon = forced ? "arrow.down.circle" : "check";
        help = "Tarvish closes and opens again on the new build";
    } else if (forced) {
        label = "Tarvish needs an update";
        icon = "arrow.down.circle";
        help = "This Tarvish is too old for your phone and Tarvish's services: click to update";
    } else {
        label = "Update Tarvish";
        icon = "check";
        help = "We need to update Tarvish: one click installs build " + in.readyVersion.value_or("") + " and restarts";
    }
    BarOp op = BarOp::of(OpKind::update);
    op.flag = forced;
    BarPiece p = Pieces::pill("update", label, PillStyle::positive(), op, icon, help);
    p.enabled = !in.installing;
    return p;
}

BarPiece speakButton() {
    return Pieces::pill("speak", "Speak", PillStyle::neutral(), BarOp::of(OpKind::speak), "mic",
                        "Dictate into the active session");
}

BarPiece openInAppButton() {
    return Pieces::pill("open-in-app", "Open in Tarvish", PillStyle::neutral(), BarOp::of(OpKind::openInApp), "link",
                        "Continue this conversation in the Tarvish app");
}

std::vector<BarPiece> rightSlot(const BarInput& in, BarQueries& q) {
    switch (in.mode) {
        case BarInput::Mode::tool: return {};
        case BarInput::Mode::action: {
            if (!in.action || in.action->item.id.rfind("new-action", 0) == 0) return {};
            const BarInput::Action& a = *in.action;
            CoreEngine::Page page = q.actionPage(a.item, a.destination, a.envName);
            BarPiece cta = Pieces::pill("cta", page.cta, PillStyle::primary(), BarOp::of(OpKind::confirm));
            cta.enabled = !in.running && !(a.item.actionType() == "envValue" && in.secret.empty());
            return {Pieces::pill("cancel", "Cancel", PillStyle::quiet(), BarOp::of(OpKind::cancelAction)), cta};
        }
        case BarInput::Mode::proposal:
            return {Pieces::pill("reject", "Reject", PillStyle::quiet(), BarOp::of(OpKind::rejectProposal)),
                    Pieces::pill("confirm", "Confirm", PillStyle::primary(), BarOp::of(OpKind::saveProposal))};
        case BarInput::Mode::batch: {
            BarPiece on = Pieces::pill("turn-on", "Turn on " + std::to_string(in.batchCount), PillStyle::primary(),
                                       BarOp::of(OpKind::saveBatch));
            on.enabled = in.batchCount > 0;
            return {Pieces::pill("cancel", "Cancel", PillStyle::quiet(), BarOp::of(OpKind::cancelBatch)), on};
        }
        case BarInput::Mode::idle: break;
    }
    if (in.model.takeover) {
        if (in.model.takeover->kind == "env") return {takeoverButtons(in, *in.model.takeover)};
        return {};
    }
    std::vector<BarPiece> out;
    if (in.model.heldTakeovers > 0)
        out.push_back(Pieces::text("held", std::to_string(in.model.heldTakeovers) + " waiting", Tone::held));
    if (auto a = activityPill(in)) out.push_back(std::move(*a));
    if (auto u = updateButton(in)) out.push_back(std::move(*u));
    out.push_back(in.detached ? openInAppButton() : speakButton());
    return out;
}

}  // namespace tarvish::BarViewModel
