#pragma once
// The window "Tarvish on your iPhone": a drawn phone beside the current step of a PairingModel
// (get the app, or pair), each with its QR code drawn module by module. One window at a time;
// closing it (its close button, Done or Not now) forgets it and leaves the link as it is.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "phone/PhonePairing.hpp"
#include "phone/PhonePings.hpp"

namespace tarvish {

struct PhoneContext;

// A QR code on a white rounded card: the modules stretched to 176 points with 12 points of white
// around, drawn as hard-edged squares (a scaled texture would be smoothed and could not be read).
class QRView : public Gtk::DrawingArea {
public:
    QRView();
    // Shows the code of `text`; the view hides when the text makes no code, and says on its card
    // that it cannot draw when no code can be made at all (the QR code library is missing).
    void show(const std::string& text);
    // The sentence the card shows instead of a code.
    static constexpr const char* cannotDraw = "This QR code cannot be drawn: the QR code library (libqrencode) is missing.";

    static constexpr int codeSide = 176, margin = 12, radius = 18;

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    std::optional<PhonePings::QRCode> code_;
    std::string text_;
    bool cannotDraw_ = false;
};

// The window's content over a model; `close` closes the window.
Gtk::Widget* makePhoneGetView(std::shared_ptr<PairingModel> model, std::function<void()> close);

namespace PhonePairingWindow {

// Opens the window at `step`, or brings the open one forward (its step unchanged). The context
// gives the maker's page (downloadURL).
void open(PairingModel::Step step, PhoneContext& context);
Gtk::Window* window();
void close();
// The title of the step the open window shows (the debug commands); none when it is not open.
std::optional<std::string> shownTitle();
// The maker's page for the phone app, which the download step's code holds: the configured
// website, else the first service base, followed by "/iphone".
std::string downloadURL(PhoneContext& context);

inline constexpr const char* title = "Tarvish on your iPhone";
inline constexpr int width = 780, height = 600;

}  // namespace PhonePairingWindow
}  // namespace tarvish
