#include "phone/PhonePairing.hpp"

#include "phone/PhoneLink.hpp"
#include "platform/Defaults.hpp"

namespace tarvish {

PairingModel::PairingModel(PhoneLink& link, Step start, std::string download)
    : step(start), downloadURL(std::move(download)), link_(link) {
    if (start == Step::pair) enterPair();
}

PairingModel::~PairingModel() { *alive_ = false; }

void PairingModel::haveIt() {
    step.set(Step::pair);
    enterPair();
}

void PairingModel::back() {
    tick_.cancel();
    step.set(Step::download);
}

void PairingModel::enterPair() {
    link_.start();
    readURL();
    tick();
    tick_ = MainQueue::every(1.0, [this] { tick(); });
}

void PairingModel::readURL() {
    auto alive = alive_;
    link_.pairingURL([this, alive](std::optional<std::string> link) {
        if (!*alive) return;
        keyringUnreachable.set(!link);
        url.set(link.value_or(""));
    });
}

void PairingModel::unpair() {
    link_.unpair();
    link_.start();
    url.set("");
    readURL();
}

void PairingModel::tick() { connected.set(link_.connectedCount()); }

std::string PairingModel::pairTitle(int connected) { return connected < 1 ? "Now pair it" : "Your iPhone is connected"; }

std::string PairingModel::pairBody(int connected) {
    return connected < 1 ? "Open Tarvish on your iPhone, tap Scan, and point it at this code."
                         : "Things waiting on you will show on its lock screen.";
}

std::string PairingModel::pairNote(int connected) { return connected < 1 ? "Waiting for your iPhone…" : " "; }

namespace PhonePairing {

namespace {

std::function<void(PairingModel::Step)>& opener() {
    static std::function<void(PairingModel::Step)> fn;
    return fn;
}

}  // namespace

void setOpener(std::function<void(PairingModel::Step)> fn) { opener() = std::move(fn); }

void show(std::optional<bool> pairing) {
    const bool pair = pairing.value_or(Defaults::shared().getBool("phoneLinkOn"));
    if (opener()) opener()(pair ? PairingModel::Step::pair : PairingModel::Step::download);
}

void offerOnce() {
    auto& defaults = Defaults::shared();
    if (defaults.getBool("phoneOffered")) return;
    defaults.set("phoneOffered", JSONValue(true));
    MainQueue::afterDetached(offerDelay, [] { show(false); });
}

}  // namespace PhonePairing
}  // namespace tarvish
