/*
 * Keeps the form's state and works out what to show from it on demand: questions, their visibility
 * and readiness are recomputed from the picked card, the ticked extras and the answers at each
 * call, so there is no cached copy to keep in step. Methods that move between screens or edit an
 * answer change the state first and emit signals last. No picked card stands for the blank
 * project. build() hands the collected answers to NewProject::start(), then closes the sheet
 * through the context's flag or stays on the form with the message.
 */
#include "setup/NewProjectSheet.hpp"

#include <algorithm>
#include <cmath>

#include "core/KnownProjects.hpp"
#include "core/ToolDetection.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Paths.hpp"
#include "setup/NewProject.hpp"
#include "setup/NewProjectContext.hpp"

namespace tarvish {
namespace {

constexpr size_t defaultMaxLinks = 3;
constexpr const char* blankTitle = "Blank project";
constexpr const char* blankText = "An empty folder with Claude ready. Say what you want to make.";

// A non-object, a missing key and an empty text all give "", which joined() then skips.
std::string text(const JSONValue& v, std::string_view key) { return v.isObject() ? v.stringAt(key).value_or("") : ""; }

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        // Skipping empty parts avoids stray separators: "", "10 min", "easy" becomes "10 min ·
        // easy".
        if (p.empty()) continue;
        if (!out.empty()) out += " \u00b7 ";
        out += p;
    }
    return out;
}

// Only spaces and tabs are cut, so a line break counts as content. Text made of blanks alone gives
// "".
std::string trimmedBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

NewProjectSheet::NewProjectSheet(NewProjectContext& context, const std::string& appVersion) : context_(context) {
    auto parsed = JSONValue::parse(context_.engine.templateCards(appVersion));
    // Text that doesn't parse, or isn't a list, leaves the grid without cards; the blank project
    // still works.
    if (parsed && parsed->arrayItems()) cards_ = *parsed->arrayItems();
}

NewProjectSheet::NewProjectSheet(NewProjectContext& context, std::vector<JSONValue> cards)
    : context_(context), cards_(std::move(cards)) {}

std::string NewProjectSheet::title() const {
    switch (screen_) {
        case Screen::choice: return "Start a new project";
        case Screen::grid: return "Templates from Tarvish";
        case Screen::form:
            if (picked_ && picked_->isObject() && picked_->stringAt("title")) return *picked_->stringAt("title");
            return blankTitle;
    }
    return "";
}

std::string NewProjectSheet::subtitle() const {
    switch (screen_) {
        case Screen::choice: return "Tarvish makes the folder and starts Claude in it.";
        case Screen::grid: return "You pick one, we tell Claude to build it.";
        case Screen::form:
            if (!picked_) return blankText;
            return joined({text(*picked_, "sub"), text(*picked_, "time"), text(*picked_, "level")});
    }
    return "";
}

std::string NewProjectSheet::meta(const JSONValue& card) { return joined({text(card, "time"), text(card, "level")}); }

void NewProjectSheet::screenChanged() {
    // Every method here that emits both signals sends layoutChanged first.
    layoutChanged.emit();
    changed.emit();
}

void NewProjectSheet::chooseBlank() {
    picked_.reset();
    reset();
    screen_ = Screen::form;
    // Handlers run inside emit and may read any getter, so the state has to be complete by now.
    screenChanged();
}

void NewProjectSheet::chooseTemplates() {
    // The picked card and its answers stay as they are; the next pick() or chooseBlank() empties
    // the form.
    screen_ = Screen::grid;
    screenChanged();
}

void NewProjectSheet::pick(size_t card) {
    if (card >= cards_.size()) return;
    picked_ = cards_[card];
    reset();
    screen_ = Screen::form;
    screenChanged();
}

void NewProjectSheet::goBack() {
    // The form goes back to the grid when a card is picked and to the choice for a blank project;
    // the grid goes back to the choice.
    screen_ = screen_ == Screen::form && picked_ ? Screen::grid : Screen::choice;
    screenChanged();
}

void NewProjectSheet::close() { context_.sheetShown.set(false); }

void NewProjectSheet::reset() {
    // No signal is sent from here: pick() and chooseBlank() announce the change themselves, and
    // any other caller must have the view refreshed.
    values_.clear();
    links_ = {""};
    ticked_.clear();
    problem_.reset();
}

std::vector<JSONValue> NewProjectSheet::fields() const {
    return picked_ ? NewProject::formFields(*picked_, ticked_)
                   : std::vector<JSONValue>{JSONValue::object(
                         {{"key", "project_name"}, {"label", "Project name"}, {"placeholder", "A short name for this project"},
                          {"required", true}})};
}

bool NewProjectSheet::shown(const JSONValue& field) const {
    auto condition = field.isObject() ? field["only_when"] : std::nullopt;
    const auto* members = condition ? condition->objectItems() : nullptr;
    // Without an object of conditions the question always shows. With several conditions, all must
    // hold: {"kind": "shop"} hides it until the answer kept for kind is exactly "shop".
    if (!members) return true;
    for (const auto& [key, expected] : *members) {
        // No answer differs from every text, the empty one included; a condition that is not
        // text holds only while nothing was ever kept under its key.
        auto it = values_.find(key);
        std::optional<std::string> answer = it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
        if (answer != expected.string()) return false;
    }
    return true;
}

bool NewProjectSheet::ready() const {
    for (const auto& field : fields()) {
        // A hidden question never blocks, even a required one, since the user couldn't answer it.
        if (!shown(field) || !field.isObject() || field.boolAt("required") != std::optional<bool>(true)) continue;
        auto answer = values_.find(field.stringAt("key").value_or(""));
        // Blanks alone count as unanswered, though answers() sends the text untrimmed.
        if (trimmedBlanks(answer == values_.end() ? "" : answer->second).empty()) return false;
    }
    return true;
}

std::string NewProjectSheet::folderShown() const {
    auto it = values_.find("project_name");
    // The blank template is asked whichever card is picked, and only the folder name is read from
    // its answer; nothing is written to disk here.
    JSONValue answer = context_.engine.startProject("blank", JSONValue::object({{"project_name", it == values_.end() ? "" : it->second}}));
    std::string name = answer.stringAt("folder").value_or("new-project");
    // The folder the project will really get: a taken name gets a number, as starting does.
    std::string where = NewProject::freeFolder(name, NewProject::parent(context_.projects.list()));
    const std::string& home = Paths::home();
    // An empty home would match everywhere and "/" would replace each separator.
    if (!home.empty() && home != "/")
        for (size_t at = where.find(home); at != std::string::npos; at = where.find(home, at + 1)) where.replace(at, home.size(), "~");
    return where;
}

std::vector<JSONValue> NewProjectSheet::extras() const {
    std::vector<JSONValue> out;
    auto optional = picked_ ? (*picked_)["optional"] : std::nullopt;
    if (optional && optional->arrayItems()) out = *optional->arrayItems();
    return out;
}

size_t NewProjectSheet::maxLinks(const JSONValue& field) {
    auto max = field.isObject() ? field.numberAt("max") : std::nullopt;
    // The finite check must precede the cast below, because converting NaN to an integer is
    // undefined. Infinity falls back to 3 as well.
    if (!max || !std::isfinite(*max)) return defaultMaxLinks;
    // A whole number of boxes; anything past a screenful is as good as none.
    return static_cast<size_t>(std::clamp(std::trunc(*max), 0.0, 100.0));
}

void NewProjectSheet::setValue(const std::string& key, const std::string& value) {
    // Whether a question shows can hang on this answer: the form lays out again when it does.
    auto before = fields();
    std::vector<bool> wasShown;
    for (const auto& f : before) wasShown.push_back(shown(f));
    values_[key] = value;
    bool relayout = false;
    // Visibility is compared question by question, so typing in an ordinary field doesn't rebuild
    // the form, while a choice that reveals a question does.
    for (size_t i = 0; i < before.size(); ++i) relayout = relayout || shown(before[i]) != wasShown[i];
    if (relayout) layoutChanged.emit();
    changed.emit();
}

void NewProjectSheet::setLink(size_t index, const std::string& value) {
    if (index >= links_.size()) return;
    links_[index] = value;
    changed.emit();
}

void NewProjectSheet::addLink() {
    // maxLinks() is not consulted here; the caller has to check it before adding a box.
    links_.push_back("");
    layoutChanged.emit();
    changed.emit();
}

void NewProjectSheet::toggleExtra(const std::string& id) {
    // erase returns how many entries it removed: 1 means the extra was ticked and is now off, 0
    // means it gets ticked. Answers to its questions stay in values_ and are there again if it is
    // ticked later.
    if (!ticked_.erase(id)) ticked_.insert(id);
    layoutChanged.emit();
    changed.emit();
}

JSONValue::Object NewProjectSheet::answers() const {
    JSONValue::Object out;
    // The answers go in first, so a question keyed "style_links" or "extras" is overwritten by the
    // lists below.
    for (const auto& [key, value] : values_) out[key] = JSONValue(value);
    JSONValue::Array links;
    // Empty link boxes are sent too, so an untouched form gives a list with one empty text.
    for (const auto& l : links_) links.push_back(JSONValue(l));
    out["style_links"] = JSONValue(std::move(links));
    JSONValue::Array extras;
    for (const auto& id : ticked_) extras.push_back(JSONValue(id));  // a set: ascending order
    out["extras"] = JSONValue(std::move(extras));
    return out;
}

std::string NewProjectSheet::templateId() const {
    return picked_ && picked_->isObject() ? picked_->stringAt("id").value_or("blank") : "blank";
}

void NewProjectSheet::build() {
    // ready() is not checked here, so the caller must do that before building.
    auto message = NewProject::start(context_, templateId(), answers());
    if (message) {
        problem_ = *message;
        changed.emit();
        return;
    }
    // Returning to the choice before closing makes the next opening start on the first screen.
    screen_ = Screen::choice;
    close();
}

}  // namespace tarvish
