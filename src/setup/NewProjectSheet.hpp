#pragma once
// NewProjectSheet is the state of the "Start a new project" sheet: its three screens (the
// choice, the template grid, the form), the template cards, the picked card, and the form's
// answers, link list, ticked extras and last problem. It decides what the form asks and shows
// (questions, visibility, readiness, the "Saved in" line) and starts the project. The sheet's
// view draws it; the context's sheetShown opens and closes the sheet. Main thread.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct NewProjectContext;

class NewProjectSheet {
public:
    enum class Screen { choice, grid, form };

    // Opens on the choice screen with the cards the core script offers this build.
    NewProjectSheet(NewProjectContext& context, const std::string& appVersion);
    // The same over given cards.
    NewProjectSheet(NewProjectContext& context, std::vector<JSONValue> cards);

    Screen screen() const { return screen_; }
    const std::vector<JSONValue>& cards() const { return cards_; }
    const std::optional<JSONValue>& picked() const { return picked_; }
    const std::map<std::string, std::string>& values() const { return values_; }
    const std::vector<std::string>& links() const { return links_; }
    const std::set<std::string>& ticked() const { return ticked_; }
    const std::optional<std::string>& problem() const { return problem_; }

    // Header texts of the current screen, and a card's meta line ("time · level").
    std::string title() const;
    std::string subtitle() const;
    static std::string meta(const JSONValue& card);
    // The step crumb that is current: 0 "Type" on the choice and grid, 1 "Details" on the form.
    int currentStep() const { return screen_ == Screen::form ? 1 : 0; }

    // Moving between screens.
    void chooseBlank();
    void chooseTemplates();
    void pick(size_t card);
    void goBack();
    void close();  // clears the context's sheetShown
    // Empties the form: no answers, one empty link, nothing ticked, no problem.
    void reset();

    // The form.
    std::vector<JSONValue> fields() const;  // the questions asked, ticked extras' included
    bool shown(const JSONValue& field) const;
    bool ready() const;
    std::string folderShown() const;
    // The extras offered under "Add to your project".
    std::vector<JSONValue> extras() const;
    // The number of link boxes a "url-list" field allows ("max", whole part; 3 without).
    static size_t maxLinks(const JSONValue& field);

    void setValue(const std::string& key, const std::string& text);
    void setLink(size_t index, const std::string& text);
    void addLink();
    void toggleExtra(const std::string& id);
    // What "Start building" sends: every answer, "style_links" and the sorted "extras".
    JSONValue::Object answers() const;
    std::string templateId() const;
    // Starts the project: closes the sheet on success, else keeps the message as the problem.
    void build();

    // The screen changed, or the form's questions (a tick, a choice that shows or hides one):
    // the view lays out again.
    sigc::signal<void()> layoutChanged;
    // Something shown changed that needs no new layout (an answer typed, a link, readiness).
    sigc::signal<void()> changed;

private:
    void screenChanged();

    NewProjectContext& context_;
    Screen screen_ = Screen::choice;
    std::vector<JSONValue> cards_;
    std::optional<JSONValue> picked_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> links_{""};
    std::set<std::string> ticked_;
    std::optional<std::string> problem_;
};

}  // namespace tarvish
