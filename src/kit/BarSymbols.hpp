#pragma once
// The bar's icon names and the symbols drawn for them. The core script and saved buttons name
// icons with the bar's own short names ("link", "file", "check"); symbol() turns them into the
// symbol names our icon set is keyed by ("arrow.up.right.square", "doc", "checkmark"). Names
// that already are one of our symbols pass through unchanged (the script also writes "doc",
// "play", "checkmark"); anything else draws the plain "circle". Pure; any thread.
//
// To add a symbol: draw resources/icons/hicolor/scalable/actions/tarvish-<symbol>-symbolic.svg
// (16 × 16, filled shapes; scripts/make-bar-icons) and add its name to shippedSymbols(); a test
// checks that every listed symbol has a file. The files live inside a theme folder because GTK
// recolours only themed symbolic icons, not loose files of a search path.
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::BarSymbols {

// The symbol of a bar icon name; exact and case-sensitive.
std::string symbol(std::string_view barIconName);

// Every symbol the application draws, each with an icon file of its own.
const std::vector<std::string>& shippedSymbols();
bool isShipped(std::string_view symbolName);

// The icon-theme name of a symbol's file ("tarvish-doc-symbolic").
std::string iconName(std::string_view symbolName);

}  // namespace tarvish::BarSymbols
