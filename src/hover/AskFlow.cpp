#include "hover/AskFlow.hpp"

#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Defaults.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Text.hpp"

namespace tarvish {

AskFlow::Guests AskFlow::realGuests() {
    return {[](const std::string& p) { return GuestKeys::has(p); }, [](const std::string& p) { return Guest::who(p); }};
}

AskFlow::AskFlow() : AskFlow(realGuests()) {}

AskFlow::AskFlow(Guests guests) : guests_(std::move(guests)) {
    mode_ = Defaults::shared().getString(modeKey, "");
    if (mode_.empty()) mode_ = "fresh";
}

void AskFlow::setStep(Step s) {
    step_ = std::move(s);
    changed.emit();
}

void AskFlow::setKeyFor(std::optional<std::string> provider) {
    keyFor_ = std::move(provider);
    changed.emit();
}

void AskFlow::setQuestion(std::string q) { question_ = std::move(q); }

void AskFlow::setMode(std::string m) {
    mode_ = std::move(m);
    if (!ProcessMode::picturesOnly()) Defaults::shared().set(modeKey, JSONValue(mode_));
    changed.emit();
}

void AskFlow::bump() {
    ++tick_;
    changed.emit();
}

void AskFlow::pick(const std::string& provider, const std::optional<std::string>& claudeModel) {
    if (provider == "claude") {
        setStep(Step::asking(claudeModel ? *claudeModel : guests_.who("claude")));
        return;
    }
    if (guests_.hasKey(provider)) {
        keyFor_.reset();
        setStep(Step::asking(guests_.who(provider)));
        return;
    }
    setKeyFor(keyFor_ == provider ? std::nullopt : std::optional<std::string>(provider));
}

void AskFlow::go(const std::string& job) {
    if (!step_.question) return;
    const std::string trimmed = Text::trim(question_);
    std::string asked;
    if (job == "ask") {
        if (trimmed.empty()) return;
        asked = trimmed;
    }
    AskPick p;
    p.who = *step_.question;
    p.job = job;
    p.mode = mode_;
    if (!asked.empty()) p.question = asked;
    if (send) send(p);
}

}  // namespace tarvish
