#pragma once
// A bar feed for display tests and pictures: a hand-written BarInput drawn through the real
// view model with hand-written core-script answers; clicks are recorded, typing lands in the
// input's secret like the bar controller's binding. Plus widget-tree searches.
#include <gtkmm.h>

#include <string>
#include <vector>

#include "../BarTestSupport.hpp"
#include "bar/BarFeed.hpp"
#include "bar/BarViewModel.hpp"

namespace tarvish::test {

class FixedFeed : public BarFeed {
public:
    BarInput input;
    FakeQueries queries;
    std::vector<BarOp> clicks;
    int contents = 0;
    bool stillPicture = false;

    BarContent content() override {
        ++contents;
        return BarViewModel::build(input, queries);
    }
    void perform(const BarOp& op) override { clicks.push_back(op); }
    bool still() const override { return stillPicture; }
    void setSecret(const std::string& text) override {
        input.secret = text;
        changed.emit();
    }
    // Changes the input and tells the view.
    template <typename F>
    void edit(F change) {
        change(input);
        changed.emit();
    }
};

// Every descendant of `root` (itself included) that is a T, in tree order.
template <typename T>
void collect(Gtk::Widget& root, std::vector<T*>& out) {
    if (auto t = dynamic_cast<T*>(&root)) out.push_back(t);
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling()) collect(*c, out);
}

template <typename T>
std::vector<T*> all(Gtk::Widget& root) {
    std::vector<T*> out;
    collect(root, out);
    return out;
}

// A click on a button, as the pointer's release would give it.
inline void click(Gtk::Button* button) { g_signal_emit_by_name(button->gobj(), "clicked"); }

// The visible labels' texts under root (mapped widgets only).
inline std::vector<std::string> shownTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    for (auto* l : all<Gtk::Label>(root))
        if (l->get_mapped() && !l->get_text().empty()) out.push_back(l->get_text());
    return out;
}

}  // namespace tarvish::test
