#include "bar/CardModel.hpp"

#include <glib.h>

namespace tarvish::CardModel {

using Kind = CardElement::Kind;
using Column = CardElement::Column;

namespace {

std::string upper(const std::string& text) {
    gchar* up = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = up ? up : text;
    g_free(up);
    return out;
}

CardElement element(Kind kind, std::string id) {
    CardElement e;
    e.kind = kind;
    e.id = std::move(id);
    return e;
}

CardElement header(const std::string& title, const std::string& right) {
    CardElement e = element(Kind::header, "header");
    e.title = upper(title);
    e.text = right;
    return e;
}

Column meta(std::string label, std::string value) {
    Column c;
    c.label = std::move(label);
    c.value = std::move(value);
    return c;
}

Column picker(std::string id, std::string label, std::string value,
              std::vector<std::pair<std::string, std::string>> options, int maxWidth) {
    Column c;
    c.kind = Column::Kind::picker;
    c.id = std::move(id);
    c.label = std::move(label);
    c.value = std::move(value);
    c.options = std::move(options);
    c.maxWidth = maxWidth;
    return c;
}

CardElement columns(std::string id, std::vector<Column> cols) {
    CardElement e = element(Kind::columns, std::move(id));
    e.columns = std::move(cols);
    return e;
}

CardElement buttons(const std::string& cancelLabel, CardOp cancel, const std::string& confirmLabel, CardOp confirm,
                    bool enabled, bool spinner) {
    CardElement e = element(Kind::buttons, "buttons");
    e.cancelLabel = cancelLabel;
    e.cancel = cancel;
    e.confirmLabel = confirmLabel;
    e.confirm = confirm;
    e.enabled = enabled;
    e.flag = spinner;
    return e;
}

void addError(std::vector<CardElement>& out, const CardInput& in) {
    if (!in.error) return;
    CardElement e = element(Kind::error, "error");
    e.text = *in.error;
    out.push_back(std::move(e));
}

// The element saying where an environment value goes: the project, then the destination.
CardElement envColumns(const CardInput& in, const CardInput::Action& a, const JSONValue& shown) {
    std::vector<Column> cols{meta("Project", folderName(in.project))};
    auto destination = shown["destination"];
    if (!destination || !destination->isObject()) {
        cols.push_back(meta("Destination", ".env.local"));
    } else if (destination->stringAt("kind") == std::optional<std::string>("command")) {
        cols.push_back(picker("environment", "Environment", a.envEnvironment,
                              {{"development", "development"}, {"preview", "preview"}, {"production", "production"}},
                              160));
        cols.push_back(meta("Destination", destination->stringOr("command")));
    } else if (destination->stringAt("kind") == std::optional<std::string>("keychain")) {
        cols.push_back(meta("Destination", "keyring"));
    } else {
        cols.push_back(meta("Destination", destination->stringAt("file").value_or(".env.local")));
    }
    return columns("env-columns", std::move(cols));
}

std::vector<CardElement> actionElements(const CardInput& in, const CardInput::Action& a) {
    const JSONValue shown = a.shown ? *a.shown : a.item.action;
    const std::string type = shown.stringOr("type");
    const auto inputs = a.item.inputs();
    std::vector<CardElement> out;

    std::string title = !inputs.empty()         ? a.item.label
                        : type == "envValue"    ? std::string("Add env value")
                                                : std::string("Run this command");
    std::string right = a.toolName ? *a.toolName : a.fromTakeover ? std::string("From Claude") : std::string();
    out.push_back(header(title, right));

    for (const auto& input : inputs) {
        if (type == "envValue" && (input.name == "name" || input.name == "environment")) continue;
        CardElement e = element(Kind::input, "input:" + input.name);
        e.label = input.label + (input.optional ? " (optional)" : "");
        e.placeholder = input.placeholder;
        e.multiline = input.multiline;
        auto typed = a.values.find(input.name);
        e.value = typed != a.values.end() ? typed->second : std::string();
        out.push_back(std::move(e));
    }

    if (type == "envValue") {
        out.push_back(envColumns(in, a, shown));
        CardElement name = element(Kind::envName, "env-name");
        name.label = "Variable";
        name.placeholder = "NAME";
        name.value = a.envName;
        out.push_back(std::move(name));
        CardElement secret = element(Kind::secret, "secret");
        secret.label = "Value — stays out of the terminal, transcript and button definitions";
        secret.placeholder = "value";
        secret.value = in.secret;
        out.push_back(std::move(secret));
    }

    if (type == "runCommand" && !inputs.empty()) {
        CardElement line = element(Kind::commandLine, "command-line");
        line.text = shown.stringOr("command");
        out.push_back(std::move(line));
    }
    if (type == "runCommand" && inputs.empty()) {
        CardElement box = element(Kind::commandBox, "command-box");
        box.text = shown.stringOr("command");
        out.push_back(std::move(box));
        std::string directory = shown.stringAt("cwd").value_or(in.project);
        std::vector<Column> cols{
            meta("Directory", tilde(directory, in.home)),
            picker("destination", "Destination", a.destination,
                   {{"New terminal tab", "newTerminal"}, {"This session", "session"}, {"Background", "background"}},
                   180)};
        if (a.toolStatus &&
            (a.toolStatus->kind == ToolStatus::Kind::missing || a.toolStatus->kind == ToolStatus::Kind::needsAuth))
            cols.push_back(meta("Needs setup", a.toolStatus->hint));
        out.push_back(columns("command-detail", std::move(cols)));
    }

    addError(out, in);
    out.push_back(buttons("Cancel", CardOp::cancelAction, a.page.cta, CardOp::confirm, !in.running, in.running));
    return out;
}

std::string textOf(const JSONValue& object, const char* key) {
    return object.isObject() ? object.stringAt(key).value_or("") : std::string();
}

std::vector<CardElement> proposalElements(const CardInput& in) {
    std::vector<CardElement> out{header("Want to make this a Tarvish button?", "Proposed by Claude")};
    CardElement preview = element(Kind::preview, "preview");
    preview.icon = in.proposalButton.isObject() ? in.proposalButton.stringAt("icon").value_or("bolt") : "bolt";
    preview.title = textOf(in.proposalSummary, "label");
    out.push_back(std::move(preview));
    out.push_back(columns("when-does", {meta("When", textOf(in.proposalSummary, "trigger")),
                                        meta("Does", textOf(in.proposalSummary, "action"))}));
    CardElement scope = element(Kind::scopePin, "scope-pin");
    scope.label = "Scope";
    scope.text = "Pin to bar";
    scope.value = in.proposalScope;
    scope.flag = in.proposalPinned;
    out.push_back(std::move(scope));
    addError(out, in);
    out.push_back(buttons("Reject", CardOp::rejectProposal, "Confirm", CardOp::saveProposal, !in.running, in.running));
    return out;
}

std::vector<CardElement> batchElements(const CardInput& in) {
    CardElement title = element(Kind::batchTitle, "batch-title");
    title.title = "Show your actions at the right moment";
    title.text = "Works in every project";
    CardElement list = element(Kind::batchList, "batch-list");
    int on = 0;
    for (const auto& item : in.batchItems) {
        // Without a theme (none, not a text, or the empty text the core script gives an item
        // Claude did not group) the item goes under Other.
        std::string theme = textOf(item, "theme");
        if (theme.empty()) theme = "Other";
        std::string heading = upper(theme);
        CardElement::Group* group = nullptr;
        for (auto& g : list.groups)
            if (g.heading == heading) group = &g;
        if (!group) {
            list.groups.push_back({heading, {}});
            group = &list.groups.back();
        }
        CardElement::BatchItem entry{textOf(item, "id"), textOf(item, "label"), textOf(item, "when"),
                                     textOf(item, "why"), true};
        entry.on = !in.batchOff.contains(entry.id);
        if (entry.on) ++on;
        group->items.push_back(std::move(entry));
    }
    std::vector<CardElement> out{std::move(title), std::move(list)};
    addError(out, in);
    out.push_back(buttons("Cancel", CardOp::cancelBatch, "Turn on " + std::to_string(on), CardOp::saveBatch, on > 0,
                          false));
    return out;
}

}  // namespace

bool isNewButton(const BarItem& item) { return item.id.rfind("new-action", 0) == 0; }

std::string actionKey(const BarItem& item, const std::optional<std::string>& toolId) {
    return "action:" + item.id + ":" + toolId.value_or("");
}

bool showsCard(const CardInput::Action& action) {
    const std::string type = action.item.action.isObject() ? action.item.action.stringOr("type") : std::string();
    if (type == "envValue" && action.page.inlineEnv) return false;
    if (!action.item.inputs().empty()) return true;
    return type == "envValue" || type == "runCommand";
}

Card build(const CardInput& in) {
    Card card;
    switch (in.mode) {
        case CardInput::Mode::none: return card;
        case CardInput::Mode::action:
            if (!in.action) return card;
            if (isNewButton(in.action->item)) {
                card.which = Card::Which::sheet;
                card.key = actionKey(in.action->item, in.action->toolId);
                return card;
            }
            if (!showsCard(*in.action)) return card;
            card.which = Card::Which::action;
            card.key = actionKey(in.action->item, in.action->toolId);
            card.elements = actionElements(in, *in.action);
            return card;
        case CardInput::Mode::proposal:
            card.which = Card::Which::proposal;
            card.key = "proposal:" + in.proposalId;
            card.elements = proposalElements(in);
            return card;
        case CardInput::Mode::batch:
            card.which = Card::Which::batch;
            card.key = "batch";
            card.elements = batchElements(in);
            return card;
    }
    return card;
}

std::string sheetTitle(const std::string& label) { return label == "New Button" ? std::string("New button") : label; }

bool canCreate(const std::string& description, bool running) {
    if (running) return false;
    return description.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

std::string tilde(const std::string& path, const std::string& home) {
    if (home.empty()) return path;
    std::string out;
    for (size_t at = 0; at < path.size();) {
        size_t found = path.find(home, at);
        if (found == std::string::npos) {
            out += path.substr(at);
            break;
        }
        out += path.substr(at, found - at) + "~";
        at = found + home.size();
    }
    return out;
}

std::string folderName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace tarvish::CardModel
