/*
 * Loads the remembered view choices into published values and writes later changes back to the
 * settings.
 */
#include "sessions/ViewPrefs.hpp"

#include "platform/Defaults.hpp"
#include "platform/ProcessMode.hpp"

namespace tarvish {

namespace {

constexpr const char* bubblesKey = "bubbles";
constexpr const char* showAllKey = "showAll.TarvishMain";

}  // namespace

ViewPrefs::ViewPrefs() {
    Defaults& defaults = Defaults::shared();
    bubbles_.set(defaults.getBool(bubblesKey, true));
    showAll_.set(defaults.getBool(showAllKey, false));
}

void ViewPrefs::setBubbles(bool on) {
    bubbles_.force(on);
    Defaults::shared().set(bubblesKey, on);
}

void ViewPrefs::setShowAll(bool on) {
    // An unchanged value ends here; a pictures-only run still publishes the change but leaves the
    // stored choice alone.
    if (!showAll_.set(on)) return;
    if (!ProcessMode::picturesOnly()) Defaults::shared().set(showAllKey, on);
}

}  // namespace tarvish
