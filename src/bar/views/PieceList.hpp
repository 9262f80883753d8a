#pragma once
// PieceList keeps the widgets of a list of bar pieces inside one parent widget: one widget per
// piece, matched by kind and id from one refresh to the next, so a piece that comes again is
// updated in place (focus, a half-typed secret and a running countdown survive) and only new
// pieces get new widgets. PieceView is the widget of one piece. Main thread.
#include <gtkmm/widget.h>

#include <memory>
#include <string>
#include <vector>

#include "bar/BarPiece.hpp"

namespace tarvish {

class BarFeed;

class PieceView {
public:
    virtual ~PieceView() = default;
    virtual Gtk::Widget& widget() = 0;
    // Shows the piece; called only when it differs from what was shown.
    virtual void update(const BarPiece& piece) = 0;
};

// Makes the widget of a piece's kind; the feed receives its clicks and typing.
std::unique_ptr<PieceView> makePieceView(const BarPiece& piece, BarFeed& feed);

class PieceList {
public:
    PieceList(Gtk::Widget& parent, BarFeed& feed);
    ~PieceList();
    PieceList(const PieceList&) = delete;
    PieceList& operator=(const PieceList&) = delete;

    void update(const std::vector<BarPiece>& pieces);
    // The view of the piece with this id at this level, if shown.
    PieceView* find(const std::string& id) const;
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        BarPiece shown;
        std::unique_ptr<PieceView> view;
    };
    Gtk::Widget& parent_;
    BarFeed& feed_;
    std::vector<Entry> entries_;
};

}  // namespace tarvish
