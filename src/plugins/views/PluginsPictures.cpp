#include "plugins/views/PluginsPictures.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <iostream>

#include "platform/MainQueue.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "plugins/views/PluginsView.hpp"

namespace tarvish::PluginsPictures {

namespace {

constexpr int pictureWidth = 900;
constexpr int windowWidth = 900;
constexpr int windowHeight = 640;
constexpr double settleSeconds = 0.5;
constexpr double layoutSeconds = 10;  // a busy display may take a while to map the window

// Every scroll view of the tree, depth first, without looking inside one once taken.
void scrollViews(Gtk::Widget& widget, std::vector<Gtk::ScrolledWindow*>& out) {
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(&widget)) {
        out.push_back(scroller);
        return;
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) scrollViews(*child, out);
}

int whole(double v) { return static_cast<int>(v); }

}  // namespace

PluginsModel::Tab tabFromWord(const std::string& word) {
    if (word == "discover") return PluginsModel::Tab::discover;
    if (word == "add") return PluginsModel::Tab::add;
    return PluginsModel::Tab::installed;
}

ModeResult render(const ModeCall& call) {
    if (!Gdk::Display::get_default()) return std::monostate{};
    const std::string path = *call.after();
    PluginSnapshot snap = PluginFiles::load();
    if (snap.installed.empty() && snap.available.empty()) snap = PluginFiles::sample();
    auto model = PluginsModel::create(snap, tabFromWord(call.after(2).value_or("")));
    auto* view = Gtk::make_managed<PluginsView>(model, true);
    // As tall as the content needs at the picture's width.
    bool written = PictureRenderer::renderFitted(view, pictureWidth, path);
    if (written) std::cout << "wrote " << path << std::endl;
    return std::monostate{};
}

ModeResult checkWindow(const ModeCall&) {
    if (!Gdk::Display::get_default()) {
        std::cout << "The plugins window check needs a display." << std::endl;
        return std::monostate{};
    }
    for (const char* word : {"installed", "discover"}) {
        auto model = PluginsModel::create(PluginFiles::load(), tabFromWord(word));
        // Kept until the process ends. It is shown so that the display lays it out as it would
        // lay out the user's window; what is printed is measured from that layout.
        auto* window = new Gtk::Window();
        window->set_title("Claude Code Plugins");
        window->set_default_size(windowWidth, windowHeight);
        auto* view = Gtk::make_managed<PluginsView>(model, false);
        window->set_child(*view);
        window->present();
        MainQueue::runUntil([view] { return view->get_width() > 0 && view->get_height() > 0; }, layoutSeconds);
        if (std::string(word) == "discover") model->query.force("");
        MainQueue::runUntil([] { return false; }, settleSeconds);

        std::vector<Gtk::ScrolledWindow*> scrollers;
        scrollViews(*view, scrollers);
        for (auto* s : scrollers) {
            // The document's height is what the vertical adjustment spans; the visible part is
            // its page.
            auto adjustment = s->get_vadjustment();
            const double contentHeight = s->get_child() && adjustment ? adjustment->get_upper() : -1;
            const bool canScroll = adjustment && adjustment->get_page_size() < adjustment->get_upper();
            std::cout << "  scroll view " << s->get_height() << " tall, content " << whole(contentHeight)
                      << ", can scroll: " << (canScroll ? "true" : "false") << "\n";
        }
        int minimum = 0, natural = 0, minBase = 0, natBase = 0;
        view->measure(Gtk::Orientation::VERTICAL, view->get_width(), minimum, natural, minBase, natBase);
        std::cout << word << ": " << model->snap.get().installed.size() << " installed, " << model->found().size()
                  << " found, window " << window->get_width() << "x" << window->get_height() << ", fitting "
                  << whole(natural) << std::endl;
    }
    return std::monostate{};
}

}  // namespace tarvish::PluginsPictures
