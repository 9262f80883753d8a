// Claude's question (the ask row) and the core script's takeovers: the centred question, the
// env takeover's secret field with "Cancel" and "Save", and the stacked takeover cards.
#include "bar/BarViewModel.hpp"
#include "bar/Pieces.hpp"

namespace tarvish::BarViewModel {

using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;
using OpKind = BarOp::Kind;

namespace {

constexpr int offerSeconds = 15;
constexpr int cardSpacing = 14;

std::string firstType(const Takeover& t) { return t.items.empty() ? std::string() : t.items.front().actionType(); }

// The call to action of a takeover: run a command at once, else activate the first item.
BarOp ctaOp(const Takeover& t) {
    if (t.items.empty()) return {};
    const BarItem& first = t.items.front();
    if (first.actionType() == "runCommand") return BarOp::withTakeover(OpKind::runNow, t, first);
    return BarOp::activate(first, std::nullopt, t);
}

BarPiece itemPill(const BarItem& item, const Takeover& t) {
    return Pieces::pill("item:" + item.id, item.label, PillStyle::quiet(), BarOp::activate(item, std::nullopt, t),
                        std::nullopt, Pieces::nonEmpty(item.target));
}

BarPiece cancelPill(const Takeover& t) {
    return Pieces::pill("cancel", "Cancel", PillStyle::quiet(), BarOp::withTakeover(OpKind::dismissTakeover, t));
}

}  // namespace

Mood moodOf(const std::string& actionType) {
    if (actionType == "runCommand") return Mood::run;
    if (actionType == "sendText") return Mood::make;
    return Mood::open;
}

bool isOffer(const Takeover& t) {
    if (t.kind != "suggestion" && t.kind != "preview") return false;
    if (t.items.size() != 1 || t.pinned.value_or(false)) return false;
    std::string type = t.items.front().actionType();
    return type == "openUrl" || type == "openFile" || type == "revealInFinder" || type == "viewArtifact";
}

BarPiece bigQuestion(const std::string& text) {
    BarPiece p = Pieces::simple(Kind::bigQuestion, "big-question");
    p.label = text;
    return p;
}

BarPiece askRow(const BarInput& in) {
    BarPiece card = Pieces::simple(Kind::question, "ask");
    const BarInput::Ask& ask = *in.ask;
    card.label = ask.question;
    card.mood = Mood::open;
    if (ask.options.empty()) {
        card.cta = "OK";
        card.op = BarOp::withText(OpKind::answer, std::nullopt);
    } else {
        card.cta = ask.options.front();
        card.op = BarOp::withText(OpKind::answer, ask.options.front());
    }
    if (in.askDetails) {
        BarPiece details = Pieces::simple(Kind::detailsPill, "details");
        details.value = *in.askDetails;
        card.children.push_back(std::move(details));
    }
    for (size_t i = 1; i < ask.options.size(); ++i)
        card.children.push_back(Pieces::pill("option:" + std::to_string(i), ask.options[i], PillStyle::quiet(),
                                             BarOp::withText(OpKind::answer, ask.options[i])));
    return card;
}

// A permission question of Claude Code offers its own choices, Yes and No among them: each one
// is a button under its own words, the first one the call to action. A call to action named
// "Answer" would answer Yes unseen, and no button would say No.
bool choicesShown(const Takeover& t) { return t.kind == "permission" && !t.items.empty(); }

std::string ctaLabel(const Takeover& t) { return choicesShown(t) ? t.items.front().label : t.cta; }

BarPiece centredQuestion(const BarInput& in, const Takeover& t) {
    BarPiece card = Pieces::simple(Kind::question, "takeover:" + t.id);
    std::string type = firstType(t);
    card.label = t.question;
    card.mood = moodOf(type);
    card.cta = ctaLabel(t);
    card.op = ctaOp(t);
    card.scope = in.sessionId;
    if (!t.items.empty()) {
        card.help = t.items.front().target;
        card.tooltip = t.items.front().target;
    } else {
        card.tooltip = t.detail;
    }
    if (t.kind == "answer" || t.kind == "denied" || choicesShown(t))
        for (size_t i = 1; i < t.items.size(); ++i) card.children.push_back(itemPill(t.items[i], t));
    if (type == "notifyWhenDone") {
        BarOp say = BarOp::withTakeover(OpKind::sayItOutLoud, t);
        say.text = t.items.front().action.stringAt("about");
        card.children.push_back(Pieces::pill("say", "Say it out loud", PillStyle::quiet(), say, "mic"));
    }
    if (isOffer(t)) {
        BarPiece countdown = Pieces::simple(Kind::countdown, "countdown:" + t.id);
        countdown.seconds = offerSeconds;
        countdown.scope = in.sessionId;
        countdown.op = BarOp::withTakeover(OpKind::ignoreTakeover, t);
        card.children.push_back(std::move(countdown));
    } else {
        card.children.push_back(Pieces::pill("dismiss", type == "notifyWhenDone" ? "No thanks" : "Cancel",
                                             PillStyle::quiet(), BarOp::withTakeover(OpKind::dismissTakeover, t)));
    }
    return card;
}

std::string envPlaceholder(const Takeover& t) {
    if (t.items.empty()) return "value";
    const JSONValue& action = t.items.front().action;
    if (auto p = action.stringAt("placeholder")) return *p;
    if (auto n = action.stringAt("name")) return *n;
    return "value";
}

BarPiece takeoverRow(const BarInput& in, const Takeover& t) { return secretField(in, envPlaceholder(t)); }

BarPiece takeoverButtons(const BarInput& in, const Takeover& t) {
    std::vector<BarPiece> buttons{cancelPill(t)};
    if (!t.items.empty()) {
        BarPiece save = Pieces::pill("save", "Save", PillStyle::primary(),
                                     BarOp::withTakeover(OpKind::saveEnv, t, t.items.front()), std::nullopt,
                                     Pieces::nonEmpty(t.detail));
        save.enabled = !in.secret.empty() && !in.running;
        buttons.push_back(std::move(save));
    }
    BarPiece row = Pieces::container(Kind::row, "takeover-buttons", std::move(buttons));
    row.scope = in.sessionId;
    return row;
}

std::vector<BarPiece> takeoverCard(const BarInput& in, const Takeover& t) {
    if (t.kind == "env") {
        BarPiece line = Pieces::container(Kind::wrap, "env-buttons", {takeoverButtons(in, t)});
        line.centred = true;
        return {bigQuestion(t.question), secretField(in, envPlaceholder(t)), std::move(line)};
    }
    std::vector<BarPiece> stack{bigQuestion(t.question)};
    if (!t.items.empty() && firstType(t) == "runCommand") {
        std::string command = t.items.front().action.stringAt("command").value_or(t.detail);
        stack.push_back(Pieces::text("command", command, Tone::command));
    }
    std::vector<BarPiece> buttons{cancelPill(t)};
    if ((t.kind == "permission" || t.kind == "answer" || t.kind == "denied") && t.items.size() >= 2)
        for (size_t i = 1; i < t.items.size(); ++i)
            if (choicesShown(t) || t.items[i].label.rfind("Deny", 0) != 0) buttons.push_back(itemPill(t.items[i], t));
    if (!t.items.empty())
        buttons.push_back(Pieces::pill("cta", ctaLabel(t), PillStyle::primary(), ctaOp(t), std::nullopt,
                                       Pieces::nonEmpty(t.items.front().target)));
    BarPiece line = Pieces::container(Kind::wrap, "takeover-actions", std::move(buttons));
    line.centred = true;
    stack.push_back(std::move(line));
    BarPiece fit = Pieces::container(
        Kind::fit, "takeover-fit:" + t.id,
        {centredQuestion(in, t), Pieces::container(Kind::column, "takeover-stack", std::move(stack), cardSpacing)});
    return {std::move(fit)};
}

}  // namespace tarvish::BarViewModel
