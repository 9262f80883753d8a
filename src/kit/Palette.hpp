#pragma once
// Palette: the fixed colours of the bar's widget kit, shared by every window that reuses the
// kit. Hexadecimal texts, turned into colours by HexColor's one reading rule where drawn.
// Constants; any thread.

namespace tarvish::Palette {

inline constexpr const char* charcoal = "#202020";  // dark backgrounds (the terminal's); primary pill text
inline constexpr const char* grey = "#343434";      // neutral pill, tool dots' ring
inline constexpr const char* text = "#CCCCCC";      // normal text (the terminal's)
inline constexpr const char* dim = "#8E8E8E";       // secondary text
inline constexpr const char* divider = "#3A3A3A";   // rules and hairlines
inline constexpr const char* white = "#F2F2F2";     // primary pill background
inline constexpr const char* card = "#2A2A2A";      // card and panel backgrounds

// Further fixed colours of the bar's rows.
inline constexpr const char* bright = "#EDEDED";     // questions, recognised words
inline constexpr const char* muted = "#B5B5B5";      // icon buttons, command text
inline constexpr const char* buttonFill = "#2C2C2C"; // icon button circle
inline constexpr const char* errorText = "#E08A8A";  // error lines, error toasts, error border
inline constexpr const char* attention = "#E0A36B";  // badge dot, "Needs setup" text
inline constexpr const char* fieldFill = "#1B1B1B";  // secret field capsule
inline constexpr const char* fieldBorder = "#4A4A4A";
inline constexpr const char* fieldPrompt = "#6A6A6A";
inline constexpr const char* listeningRed = "#E5484D";
inline constexpr const char* waveTop = "#8AB0FF";
inline constexpr const char* waveBottom = "#4F7BFF";

}  // namespace tarvish::Palette
