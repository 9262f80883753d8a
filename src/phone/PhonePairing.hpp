#pragma once
// The pairing window's model. The window has two steps: getting the phone app (a code of the
// maker's page for it) and pairing (the link switched on, the pairing link as a code, the count
// of phones connected, Done and Unpair). PairingModel keeps the step and what the pair step
// shows, refreshing the count every second; the window draws it. PhonePairing opens the window
// (one at a time) through the opener the window layer registers, and offers it once after the
// first run. Main thread.
#include <functional>
#include <optional>
#include <string>

#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class PhoneLink;

class PairingModel {
public:
    enum class Step { download, pair };

    PairingModel(PhoneLink& link, Step start, std::string downloadURL);
    ~PairingModel();
    PairingModel(const PairingModel&) = delete;
    PairingModel& operator=(const PairingModel&) = delete;

    Published<Step> step;
    Published<int> connected{0};
    Published<std::string> url;               // the pairing link; empty until read
    Published<bool> keyringUnreachable{false};
    const std::string downloadURL;            // the maker's page for the phone app

    // "I have it": the pair step, which switches the link on.
    void haveIt();
    // "Get the app": back to the download step.
    void back();
    // Cuts every phone off and shows the new pairing link at once.
    void unpair();
    // The 1 s refresh of the count.
    void tick();

    // What the pair step shows for a connected count.
    static std::string pairTitle(int connected);
    static std::string pairBody(int connected);
    static std::string pairNote(int connected);
    static constexpr const char* downloadTitle = "Tarvish on your iPhone";
    static constexpr const char* downloadBody =
        "When Claude needs you, it's on your lock screen. Ship it, Run it, Allow: one tap, wherever you are.";
    static constexpr const char* downloadNote =
        "Point your iPhone's camera at the code to get Tarvish. for iPhone, free on the App Store.";
    static constexpr const char* noKeyring = "Tarvish can't reach your keyring, so it can't pair a phone.";

private:
    void enterPair();
    void readURL();

    PhoneLink& link_;
    Timer tick_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace PhonePairing {

// How the window layer opens the window at a step (or brings the open one forward).
void setOpener(std::function<void(PairingModel::Step)> opener);
// Opens the window: at the pair step when `pairing` says so, or, when not given, when the link
// is switched on.
void show(std::optional<bool> pairing = std::nullopt);
// After the first run: once per user, 1.2 s later, the window at the download step.
void offerOnce();

inline constexpr double offerDelay = 1.2;

}  // namespace PhonePairing
}  // namespace tarvish
