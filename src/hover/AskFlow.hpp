#pragma once
// AskFlow is the state behind one open ask panel: which page it shows (the list of guests, or
// the question for one guest), which provider's key field is open, the typed question, the
// answer mode and a change counter that rebuilds the panel when something it shows changed
// elsewhere (a key saved or removed, a model chosen). It turns the user's choice into one
// AskPick for whoever opened the panel (send) and asks nothing itself. Made per opening by the
// select overlay and by the chat's bubble grab; main thread.
#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <string>

#include "room/AskPick.hpp"

namespace tarvish {

class AskFlow {
public:
    // The page: the model list (who empty) or the question for one guest identifier.
    struct Step {
        std::optional<std::string> question;  // the guest asked; none: the model list
        static Step models() { return {}; }
        static Step asking(std::string who) { return {std::move(who)}; }
        bool operator==(const Step&) const = default;
    };

    // Where keys and chosen models come from (the real ones unless a test gives others).
    struct Guests {
        std::function<bool(const std::string& provider)> hasKey;
        std::function<std::string(const std::string& provider)> who;  // the identifier to ask
    };
    static Guests realGuests();

    AskFlow();
    explicit AskFlow(Guests guests);

    const Step& step() const { return step_; }
    const std::optional<std::string>& keyFor() const { return keyFor_; }
    const std::string& question() const { return question_; }
    const std::string& mode() const { return mode_; }
    int tick() const { return tick_; }

    void setStep(Step s);
    void setKeyFor(std::optional<std::string> provider);
    void setQuestion(std::string q);  // as the user types: no change notice (the field has it)
    // Also kept as the next panel's mode (not in picture mode).
    void setMode(std::string m);
    void bump();

    // A row of the model list: "claude" with a Claude model id, or an API provider id.
    void pick(const std::string& provider, const std::optional<std::string>& claudeModel = std::nullopt);
    // A job chip, or "ask" for Send and Return in the question field.
    void go(const std::string& job);

    std::function<void(const AskPick&)> send = [](const AskPick&) {};
    std::function<void()> close = [] {};
    // Emitted after the page, the key field, the mode or the counter changed.
    sigc::signal<void()> changed;

    static constexpr const char* modeKey = "ask.mode";

private:
    Guests guests_;
    Step step_;
    std::optional<std::string> keyFor_;
    std::string question_;
    std::string mode_;
    int tick_ = 0;
};

}  // namespace tarvish
