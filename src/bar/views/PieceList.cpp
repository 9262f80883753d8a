/*
 * Reconciles the child widgets of one parent with a new list of pieces. An update moves the
 * matching entries into a fresh vector, makes views for the rest, unparents what is left over and
 * then sorts the widgets. Container pieces run the same steps one level down through their own
 * list.
 */
#include "bar/views/PieceList.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace tarvish {

PieceList::PieceList(Gtk::Widget& parent, BarFeed& feed) : parent_(parent), feed_(feed) {}

PieceList::~PieceList() {
    for (auto& e : entries_)
        if (e.view->widget().get_parent()) e.view->widget().unparent();
}

void PieceList::update(const std::vector<BarPiece>& pieces) {
    std::vector<Entry> next;
    next.reserve(pieces.size());
    for (const auto& piece : pieces) {
        // An entry already moved out has no view, so of two pieces with the same kind and id the
        // second cannot take the first one's widget.
        auto old = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.view && e.shown.kind == piece.kind && e.shown.id == piece.id;
        });
        if (old != entries_.end()) {
            if (!(old->shown == piece)) {
                old->view->update(piece);
                old->shown = piece;
            }
            next.push_back(std::move(*old));
        } else {
            auto view = makePieceView(piece, feed_);
            view->update(piece);
            next.push_back(Entry{piece, std::move(view)});
        }
    }
    for (auto& e : entries_)
        if (e.view) e.view->widget().unparent();
    entries_ = std::move(next);
    // Put the widgets in order, moving only those out of place.
    GtkWidget* previous = nullptr;
    for (auto& e : entries_) {
        GtkWidget* w = e.view->widget().gobj();
        // A null previous asks for the first place. Going from A B C to C A B moves only C.
        if (gtk_widget_get_parent(w) != parent_.gobj() || gtk_widget_get_prev_sibling(w) != previous)
            gtk_widget_insert_after(w, parent_.gobj(), previous);
        previous = w;
    }
}

PieceView* PieceList::find(const std::string& id) const {
    for (const auto& e : entries_)
        if (e.shown.id == id) return e.view.get();
    return nullptr;
}

}  // namespace tarvish
