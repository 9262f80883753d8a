#pragma once
// SiteFonts registers the invite's two typefaces, "Schibsted Grotesk" (SchibstedGrotesk.ttf) and
// "Inter" (Inter.ttf), from the resources' fonts folder with fontconfig for this process, once,
// so that the views can name the families like any installed font. A file that is missing or
// unreadable is skipped; a family that is not there falls back to another face (Inter is also
// found when the system has it installed). Every view that names one of the families calls
// register() first. Main thread.
#include <string>

namespace tarvish::SiteFonts {

inline constexpr const char* titleFamily = "Schibsted Grotesk";
inline constexpr const char* textFamily = "Inter";

// The first call registers what it finds in the resources' fonts folder; later calls do
// nothing. Answers how many files this call registered.
int registerFonts();
// The files of one folder, in their order (the first call's work; tests).
int registerFrom(const std::string& folder);

}  // namespace tarvish::SiteFonts
