#include "plugins/views/PluginsPictures.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <iostream>

#include "checks/views/PictureRenderer.hpp"
#include "platform/MainQueue.hpp"
#include "plugins/views/PluginsView.hpp"

namespace tarvish::PluginsPictures {

namespace {

constexpr int pictureWidth = 900;
constexpr int windowWidth = 900;
constexpr int windowHeight = 640;
constexpr double settleSeconds = 0.5;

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
        // Kept until the process ends, like the window it stands for: never shown.
        auto* window = new Gtk::Window();
        window->set_default_size(windowWidth, windowHeight);
        auto* view = Gtk::make_managed<PluginsView>(model, false);
        window->set_child(*view);
        int minimum = 0, natural = 0, minBase = 0, natBase = 0;
        view->measure(Gtk::Orientation::VERTICAL, windowWidth, minimum, natural, minBase, natBase);
        int ignored = 0;
        view->measure(Gtk::Orientation::HORIZONTAL, -1, ignored, ignored, minBase, natBase);
        view->size_allocate(Gtk::Allocation(0, 0, windowWidth, windowHeight), -1);
        if (std::string(word) == "discover") model->query.force("");
        MainQueue::runUntil([] { return false; }, settleSeconds);
        view->measure(Gtk::Orientation::VERTICAL, windowWidth, minimum, natural, minBase, natBase);
        view->size_allocate(Gtk::Allocation(0, 0, windowWidth, windowHeight), -1);

        std::vector<Gtk::ScrolledWindow*> scrollers;
        scrollViews(*view, scrollers);
        for (auto* s : scrollers) {
            auto adjustment = s->get_vadjustment();
            auto* content = s->get_child();
            double contentHeight = content ? content->get_height() : -1;
            bool canScroll = adjustment && adjustment->get_upper() > adjustment->get_page_size();
            std::cout << "  scroll view " << s->get_height() << " tall, content " << whole(contentHeight)
                      << ", can scroll: " << (canScroll ? "true" : "false") << "\n";
        }
        std::cout << word << ": " << model->snap.get().installed.size() << " installed, " << model->found().size()
                  << " found, window " << windowWidth << "x" << windowHeight << ", fitting " << whole(natural)
                  << std::endl;
    }
    return std::monostate{};
}

}  // namespace tarvish::PluginsPictures
