/*
 * Renders the pairing view's download step to a PNG without opening the pairing window. It reloads
 * the settings before building the address, gives the view a model of its own, and puts it in a
 * box that supplies the background the window would otherwise give.
 */
#include "phone/views/PhonePictures.hpp"

#include <gdkmm/display.h>
#include <gtkmm/box.h>

#include "core/Settings.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhonePairing.hpp"
#include "phone/views/PhonePairingWindow.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::PhonePictures {

bool renderSetup(const std::string& path, PhoneContext& context) {
    if (!Gdk::Display::get_default()) return false;
    // The website the window would show comes from the configuration, which is only read here.
    context.settings.reload();
    auto model = std::make_shared<PairingModel>(PhoneLink::shared(), PairingModel::Step::download,
                                                PhonePairingWindow::downloadURL(context));
    StyleSheet::install("phone-picture", [] { return ".phone-picture { background-color: #202020; }\n"; });
    // Not now has nothing to close here.
    auto* view = Gtk::make_managed<Gtk::Box>();
    view->add_css_class("phone-picture");
    view->append(*makePhoneGetView(model, [] {}));
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    view->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    // The height is measured for the natural width just found, because wrapped labels grow taller
    // as they get narrower.
    view->measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
    return PictureRenderer::render(view, natW, natH, path);
}

}  // namespace tarvish::PhonePictures
