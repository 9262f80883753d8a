/*
 * Keeps a list of root widgets tagged with session ids and searches their trees to press a button
 * or fill a field. The first add() also connects press and fill to the WidgetPress hooks. Both go
 * through find, which takes the matching roots from newest to oldest, and findIn, which walks one
 * tree. The roots are plain pointers, so remove() has to be called before a root is destroyed.
 */
#include "kit/views/ShownWidgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/editable.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/WidgetPress.hpp"

namespace tarvish::ShownWidgets {
namespace {

std::vector<std::pair<std::string, Gtk::Widget*>>& roots() {
    static std::vector<std::pair<std::string, Gtk::Widget*>> list;
    return list;
}

const char* fieldKey = "tarvish-field";

void install() {
    static bool done = false;
    if (done) return;
    done = true;
    WidgetPress::press = [](const std::string& id, const std::string& label) { return press(id, label); };
    WidgetPress::fill = [](const std::string& id, const std::string& name, const std::string& text) {
        return fill(id, name, text);
    };
}

// The first label's text under the widget (itself included), in tree order.
std::string firstLabel(Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w)) return l->get_text();
    // An empty label does not end the search; the next sibling is tried.
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
        if (auto found = firstLabel(*c); !found.empty()) return found;
    return {};
}

bool shown(Gtk::Widget& w) { return w.get_mapped() && w.is_sensitive() && w.get_can_target(); }

// Searches depth first, a parent before its children. A widget that is unmapped or cannot be a
// pointer target rules out its whole subtree; sensitivity is left to the match.
template <typename F>
Gtk::Widget* findIn(Gtk::Widget& w, F match) {
    if (!w.get_mapped() || !w.get_can_target()) return nullptr;
    if (match(w)) return &w;
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
        if (auto* found = findIn(*c, match)) return found;
    return nullptr;
}

template <typename F>
Gtk::Widget* find(const std::string& sessionId, F match) {
    // The newest root first: a sheet over the screen before the card, the card before the bar.
    auto list = roots();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->first == sessionId || it->first == everySession)
            if (auto* found = findIn(*it->second, match)) return found;
    return nullptr;
}

}  // namespace

void add(const std::string& sessionId, Gtk::Widget& root) {
    install();
    roots().emplace_back(sessionId, &root);
}

void remove(Gtk::Widget& root) {
    auto& list = roots();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.second == &root; }), list.end());
}

// GObject holds its own copy of the name and frees it with the widget, or when a new name replaces
// it.
void nameField(Gtk::Widget& field, const std::string& name) {
    g_object_set_data_full(G_OBJECT(field.gobj()), fieldKey, g_strdup(name.c_str()), g_free);
}

bool press(const std::string& sessionId, const std::string& label) {
    Gtk::Widget* found = find(sessionId, [&](Gtk::Widget& w) {
        if (!(dynamic_cast<Gtk::Button*>(&w) || dynamic_cast<Gtk::CheckButton*>(&w)) || !shown(w)) return false;
        const std::string own = firstLabel(w);
        // The tooltip counts only when there is no label text: an icon button with the tooltip
        // "Close" answers to "Close", while a button labelled "Run" answers to "Run" alone.
        return own == label || (own.empty() && w.get_tooltip_text().raw() == label);
    });
    if (!found) return false;
    if (auto* check = dynamic_cast<Gtk::CheckButton*>(found)) check->set_active(!check->get_active());
    else g_signal_emit_by_name(found->gobj(), "clicked");
    return true;
}

bool fill(const std::string& sessionId, const std::string& name, const std::string& text) {
    Gtk::Widget* found = find(sessionId, [&](Gtk::Widget& w) {
        auto* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(w.gobj()), fieldKey));
        return tag && name == tag;
    });
    if (!found) return false;
    // A text view is not a GtkEditable and takes its text through its buffer. A named widget of
    // neither kind makes the fill return false.
    if (auto* view = dynamic_cast<Gtk::TextView*>(found)) view->get_buffer()->set_text(text);
    else if (GTK_IS_EDITABLE(found->gobj())) gtk_editable_set_text(GTK_EDITABLE(found->gobj()), text.c_str());
    else return false;
    return true;
}

}  // namespace tarvish::ShownWidgets
