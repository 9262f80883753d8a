// The widget of each kind of bar piece (see BarPiece::Kind): kit widgets for pills and
// buttons, labels for texts, and boxes that keep their own PieceList for containers. Every
// click hands the piece's BarOp to the feed; nothing here decides what a click does.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "bar/BarFeed.hpp"
#include "bar/Countdown.hpp"
#include "bar/HoverNotice.hpp"
#include "bar/views/Divot.hpp"
#include "bar/views/DotStack.hpp"
#include "bar/views/FitBox.hpp"
#include "bar/views/IconButton.hpp"
#include "kit/views/KitSupport.hpp"
#include "bar/views/PieceList.hpp"
#include "kit/views/Pill.hpp"
#include "bar/views/QuestionCard.hpp"
#include "bar/views/SecretField.hpp"
#include "kit/views/Waveform.hpp"
#include "bar/views/WrapBox.hpp"
#include "room/views/RoomViews.hpp"

namespace tarvish {

namespace {

using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;

// The values go in by position, so their order must follow the members of Pill::Fields. Two
// neighbours of the same type could be swapped and still compile.
Pill::Fields pillFields(const BarPiece& p) {
    return Pill::Fields{p.label, p.icon, p.dot, p.style, p.help, p.badge, p.enabled};
}

// A view whose widget is a button that performs the piece's click.
template <typename W>
class ButtonView : public PieceView {
public:
    // The handler is connected once and reads op_ when the click comes, so an update only has to
    // replace op_. An op of kind none does not reach the feed.
    explicit ButtonView(BarFeed& feed) : feed_(feed) {
        button_.signal_clicked().connect([this] {
            if (op_.kind != BarOp::Kind::none) feed_.perform(op_);
        });
    }
    Gtk::Widget& widget() override { return button_; }

protected:
    BarFeed& feed_;
    W button_;
    BarOp op_;
};

class PillView : public ButtonView<Pill> {
public:
    using ButtonView::ButtonView;
    void update(const BarPiece& p) override {
        op_ = p.op;
        button_.set(pillFields(p));
        // A pill that does nothing is a label: no pointing hand.
        if (p.op.kind == BarOp::Kind::none) button_.set_cursor(Glib::RefPtr<Gdk::Cursor>());
    }
};

class ActivityPillView : public ButtonView<Pill> {
public:
    using ButtonView::ButtonView;
    // Only label, dot, help and the flag reach this pill; icon, badge and enabled keep the
    // defaults of Pill::Fields. The flag alone picks the style, so the piece's own style has no
    // effect here.
    void update(const BarPiece& p) override {
        op_ = p.op;
        Pill::Fields f;
        f.label = p.label;
        f.dot = p.dot;
        f.help = p.help;
        f.style = p.flag ? PillStyle::selected() : PillStyle::quiet();
        button_.set(f);
    }
};

class IconButtonView : public ButtonView<IconButton> {
public:
    using ButtonView::ButtonView;
    void update(const BarPiece& p) override {
        op_ = p.op;
        // A missing icon becomes the circle symbol, as in SymbolCircleView.
        button_.set(p.icon.value_or("circle"), p.label);
        Kit::setEnabled(button_, p.enabled);
    }
};

class DotStackView : public ButtonView<DotStack> {
public:
    using ButtonView::ButtonView;
    void update(const BarPiece& p) override {
        op_ = p.op;
        button_.set(p.colors);
    }
};

// The round buttons of the listening row.
class RoundButtonView : public ButtonView<Gtk::Button> {
public:
    // Class and symbol are fixed for the life of the view. Mic and send pieces differ in kind, and
    // PieceList matches by kind, so one is not turned into the other.
    RoundButtonView(BarFeed& feed, const char* cssClass, const char* symbol) : ButtonView(feed) {
        button_.add_css_class("kit");
        button_.add_css_class(cssClass);
        Kit::setSymbol(image_, symbol);
        button_.set_child(image_);
        button_.set_valign(Gtk::Align::CENTER);
        // A click leaves the keyboard focus where it was, so typing in a field can go on.
        button_.set_focus_on_click(false);
        button_.set_cursor("pointer");
    }
    void update(const BarPiece& p) override {
        op_ = p.op;
        // A piece without a tooltip overwrites the last one with empty text, so an old hint does
        // not linger.
        button_.set_tooltip_text(p.tooltip.value_or(""));
    }

private:
    Gtk::Image image_;
};

class DivotView : public PieceView {
public:
    Gtk::Widget& widget() override { return divot_; }
    void update(const BarPiece&) override {}

private:
    Divot divot_;
};

// The switch has no default label, so a compiler that warns about switches can point out a new
// Tone without a case. The return after it covers values outside the enum.
const char* toneClass(Tone t) {
    switch (t) {
        case Tone::plain: return "tone-plain";
        case Tone::toast: return "tone-toast";
        case Tone::toastError: return "tone-toast-error";
        case Tone::held: return "tone-held";
        case Tone::needsSetup: return "tone-needs-setup";
        case Tone::error: return "tone-error";
        case Tone::prompt: return "tone-prompt";
        case Tone::hint: return "tone-hint";
        case Tone::command: return "tone-command";
        case Tone::words: return "tone-words";
        case Tone::wordsWaiting: return "tone-words-waiting";
    }
    return "tone-plain";
}

class TextView : public PieceView {
public:
    TextView() { label_.set_valign(Gtk::Align::CENTER); }
    Gtk::Widget& widget() override { return label_; }
    void update(const BarPiece& p) override {
        // The class of the last tone has to go before the new one is added, or the label would
        // collect the styles of both. tone_ is empty only before the first update.
        if (!tone_.empty()) label_.remove_css_class(tone_);
        tone_ = toneClass(p.tone);
        label_.add_css_class(tone_);
        label_.set_text(p.label);  // outside text stays plain text
        switch (p.tone) {
            case Tone::command:
                label_.set_wrap(true);
                label_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
                // GTK applies a line limit only to a label that both wraps and ellipsizes, so
                // these settings belong together: a long command fills four lines and then ends in
                // an ellipsis. WORD_CHAR above lets a long path without spaces break inside the
                // word.
                label_.set_lines(4);
                label_.set_ellipsize(Pango::EllipsizeMode::END);
                label_.set_justify(Gtk::Justification::CENTER);
                label_.set_selectable(true);
                label_.set_max_width_chars(60);
                break;
            case Tone::words:
            case Tone::wordsWaiting:
                // The newest words stay in sight: a long text is cut at its head.
                label_.set_ellipsize(Pango::EllipsizeMode::START);
                label_.set_single_line_mode(true);
                // Taking the free width gives the words as much room as the row has before they
                // are cut; xalign 0 starts a short text at the left edge.
                label_.set_hexpand(true);
                label_.set_xalign(0);
                break;
            default:
                // For the remaining tones the piece decides: centred text may run over several
                // lines, other text stays on one.
                if (p.centred) {
                    label_.set_wrap(true);
                    label_.set_justify(Gtk::Justification::CENTER);
                } else {
                    label_.set_single_line_mode(true);
                }
                break;
        }
    }

private:
    Gtk::Label label_;
    std::string tone_;
};

class BigQuestionView : public PieceView {
public:
    BigQuestionView() {
        label_.add_css_class("big-question");
        label_.set_wrap(true);
        // A single word wider than the card breaks inside the word instead of forcing the bar
        // wider.
        label_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label_.set_justify(Gtk::Justification::CENTER);
        label_.set_hexpand(true);
        label_.set_halign(Gtk::Align::FILL);
    }
    Gtk::Widget& widget() override { return label_; }
    void update(const BarPiece& p) override { label_.set_text(p.label); }

private:
    Gtk::Label label_;
};

class SymbolCircleView : public PieceView {
public:
    SymbolCircleView() {
        box_.add_css_class("symbol-circle");
        box_.set_valign(Gtk::Align::CENTER);
        // In GTK a child's expand flag spreads to its parents unless they set their own. The image
        // expands to sit in the middle, so without this explicit false the circle would take the
        // row's free width too.
        box_.set_hexpand(false);
        image_.set_hexpand(true);
        image_.set_halign(Gtk::Align::CENTER);
        box_.append(image_);
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const BarPiece& p) override { Kit::setSymbol(image_, p.icon.value_or("circle")); }

private:
    Gtk::Box box_;
    Gtk::Image image_;
};

class SpinnerView : public PieceView {
public:
    SpinnerView() {
        spinner_.set_valign(Gtk::Align::CENTER);
        spinner_.set_halign(Gtk::Align::CENTER);
        // The spinner turns from construction on and update leaves it alone, so a redraw does not
        // restart the animation.
        spinner_.start();
    }
    Gtk::Widget& widget() override { return spinner_; }
    void update(const BarPiece&) override {}

private:
    Gtk::Spinner spinner_;
};

class WaveformView : public PieceView {
public:
    Gtk::Widget& widget() override { return wave_; }
    void update(const BarPiece& p) override { wave_.set(p.levels); }

private:
    Waveform wave_;
};

class SecretFieldView : public PieceView {
public:
    explicit SecretFieldView(BarFeed& feed) {
        // Capturing the reference parameter binds the handler to the feed itself, so it stays
        // valid after the constructor returns, for as long as the feed lives. Typed text goes
        // straight to the feed and comes back to the field only through update.
        field_.typed.connect([&feed](const std::string& text) { feed.setSecret(text); });
    }
    Gtk::Widget& widget() override { return field_; }
    void update(const BarPiece& p) override { field_.set(p.label, p.value, p.error, p.tooltip.value_or("")); }

private:
    SecretField field_;
};

// The bare number, at least 22 wide; the count runs while the view is on screen and starts over
// each time it comes back. A still picture's count stands at its first number.
class CountdownView : public PieceView {
public:
    explicit CountdownView(BarFeed& feed) : feed_(feed) {
        label_.add_css_class("countdown");
        label_.set_valign(Gtk::Align::CENTER);
        label_.set_size_request(22, -1);
        label_.set_justify(Gtk::Justification::CENTER);
        // PieceList calls update on a new view before it inserts the widget, so the seconds, scope
        // and op are in place by the time the first map starts the count.
        label_.signal_map().connect([this] { start(); });
        label_.signal_unmap().connect([this] { countdown_.reset(); });
    }
    Gtk::Widget& widget() override { return label_; }
    void update(const BarPiece& p) override {
        // A count that is running keeps the seconds and scope it started with, but it reads op_
        // when it ends. An update halfway through therefore changes what is performed, not when.
        op_ = p.op;
        seconds_ = p.seconds;
        scope_ = p.scope.value_or("");
        // One countdown per offer: a redraw of the same offer does not start it again.
        if (!countdown_ && label_.get_mapped()) start();
        // With no count running, as in a still feed or before the label is mapped, the full number
        // is shown: 10 seconds gives "10" and the accessible text "Goes away in 10 seconds".
        if (!countdown_) show(seconds_, "Goes away in " + std::to_string(seconds_) + " seconds");
    }

private:
    void start() {
        // Both the map signal and update come here, so a count already under way has to be left
        // alone.
        if (countdown_ || feed_.still()) return;
        countdown_ = std::make_unique<Countdown>(seconds_, scope_, [this] {
            // The op is copied because performing it may redraw the bar, and an update of this
            // view would overwrite op_ during the call.
            BarOp op = op_;
            feed_.perform(op);
        });
        // The subscription has to follow the assignment: its callback reads the number and the
        // text through countdown_.
        countdown_->secondsLeft.subscribe([this](const int&) { show(countdown_->secondsLeft.get(), countdown_->text()); });
    }
    void show(int number, const std::string& accessible) {
        // The last second stays on screen while the offer goes: the number never reads 0 after a start.
        if (number == 0 && countdown_ && seconds_ > 0) return;
        label_.set_text(std::to_string(number));
        // Assistive tools get the whole sentence while the label shows the bare number. The -1
        // ends GTK's variable argument list.
        gtk_accessible_update_property(GTK_ACCESSIBLE(label_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible.c_str(),
                                       -1);
    }

    BarFeed& feed_;
    BarOp op_;
    int seconds_ = 0;
    std::string scope_;
    Gtk::Label label_;
    std::unique_ptr<Countdown> countdown_;
};

class DetailsPillView : public PieceView {
public:
    DetailsPillView() {
        Pill::Fields f;
        f.label = "See list";
        f.style = PillStyle::quiet();
        pill_.set(f);
        text_.set_max_width_chars(60);
        popover_.set_child(text_);
        popover_.set_parent(pill_);
        pill_.signal_clicked().connect([this] {
            if (popover_.get_visible())
                popover_.popdown();
            else
                popover_.popup();
        });
    }
    // A popover attached with set_parent has to be detached by hand before its parent goes. The
    // destructor body runs before the members are destroyed, so pill_ still exists here.
    ~DetailsPillView() override { popover_.unparent(); }
    Gtk::Widget& widget() override { return pill_; }
    // The pill looks the same for each piece; only the text behind it changes, even while the
    // popover is open.
    void update(const BarPiece& p) override { text_.set_text(p.value); }

private:
    Pill pill_;
    Gtk::Popover popover_;
    DetailsList text_{""};
};

class MoreMenuView : public PieceView {
public:
    explicit MoreMenuView(BarFeed& feed) : feed_(feed) {
        button_.add_css_class("kit");
        button_.add_css_class("more-button");
        button_.set_tooltip_text("More suggestions");
        button_.set_valign(Gtk::Align::CENTER);
        button_.set_focus_on_click(false);
        button_.set_cursor("pointer");
        popover_.set_child(list_);
        popover_.set_parent(button_);
        button_.signal_clicked().connect([this] { popover_.popup(); });
    }
    ~MoreMenuView() override { popover_.unparent(); }
    Gtk::Widget& widget() override { return button_; }
    void update(const BarPiece& p) override {
        button_.set_label(p.label);
        while (auto* c = list_.get_first_child()) list_.remove(*c);
        // The entries are copied because the clicks come long after this call, when the piece may
        // be gone. The buttons of the last update were removed just above, so the list does not
        // grow with each redraw.
        entries_ = p.entries;
        for (size_t i = 0; i < entries_.size(); ++i) {
            auto* entry = Gtk::make_managed<Gtk::Button>();
            auto* label = Gtk::make_managed<Gtk::Label>(entries_[i].first);
            label->set_xalign(0);
            entry->set_child(*label);
            entry->add_css_class("flat");
            // The button remembers its index, not its op, and looks the op up when clicked. The
            // range check makes an index past the end do nothing: with two entries left, index 2
            // is ignored. The menu closes first, since performing the op may redraw the bar.
            entry->signal_clicked().connect([this, i] {
                popover_.popdown();
                if (i < entries_.size()) feed_.perform(entries_[i].second);
            });
            list_.append(*entry);
        }
    }

private:
    BarFeed& feed_;
    Gtk::Button button_;
    Gtk::Popover popover_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 2};
    std::vector<std::pair<std::string, BarOp>> entries_;
};

// Posts the hover notice while the pointer is over a widget that carries a scope.
void watchHover(Gtk::Widget& w, std::shared_ptr<std::optional<std::string>> scope) {
    // The handlers share the optional with the view, which writes a new scope into it on update. A
    // crossing thus posts the scope of that moment without reconnecting, and posts nothing when
    // there is none.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([scope](double, double) {
        if (*scope) HoverNotice::post(true, **scope);
    });
    motion->signal_leave().connect([scope] {
        if (*scope) HoverNotice::post(false, **scope);
    });
    w.add_controller(motion);
}

class RowView : public PieceView {
public:
    // The orientation can be fixed here because PieceList matches views by kind, so a row's view
    // is not reused for a column. list_ always fills box_, also when a scroller is put around it.
    RowView(BarFeed& feed, const BarPiece& first) : box_(first.kind == Kind::column ? Gtk::Orientation::VERTICAL
                                                                                       : Gtk::Orientation::HORIZONTAL),
                                                    list_(box_, feed) {
        box_.set_valign(Gtk::Align::CENTER);
        if (first.kind == Kind::column) box_.set_halign(Gtk::Align::FILL);
        if (first.scrolls) {
            scroll_ = std::make_unique<Gtk::ScrolledWindow>();
            // EXTERNAL lets the row scroll sideways without showing a scrollbar, and NEVER makes
            // the height follow the content. Passing on the natural size keeps a short row as
            // narrow as its pieces ask.
            scroll_->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
            scroll_->set_propagate_natural_width(true);
            scroll_->set_propagate_natural_height(true);
            scroll_->set_hexpand(true);
            scroll_->set_valign(Gtk::Align::CENTER);
            box_.set_halign(Gtk::Align::START);
            box_.add_css_class(first.id == "default" ? "default-row" : "scroll-row");
            scroll_->set_child(box_);
        }
        // This comes after the choice of scroller, so the hover controller sits on the outermost
        // widget and covers the whole visible row.
        watchHover(widget(), scope_);
    }
    // PieceList places, orders and unparents a row by this widget, so the answer must stay the
    // same once the constructor is done.
    Gtk::Widget& widget() override { return scroll_ ? static_cast<Gtk::Widget&>(*scroll_) : box_; }
    void update(const BarPiece& p) override {
        box_.set_spacing(p.spacing);
        *scope_ = p.scope;
        // The nested list makes and updates the children's views, which may be containers
        // themselves, so one update at the top walks down the whole tree of pieces.
        list_.update(p.children);
    }

private:
    Gtk::Box box_;
    std::unique_ptr<Gtk::ScrolledWindow> scroll_;
    // Declared after box_ and scroll_, so it is destroyed first and its destructor can still
    // unparent the pieces from a living box.
    PieceList list_;
    std::shared_ptr<std::optional<std::string>> scope_ = std::make_shared<std::optional<std::string>>();
};

class WrapView : public PieceView {
public:
    explicit WrapView(BarFeed& feed) : list_(wrap_, feed) {
        wrap_.set_hexpand(true);
        // scope_ is created by its initialiser in the class, so it already points to an empty
        // optional here, and update fills that same one.
        watchHover(wrap_, scope_);
    }
    Gtk::Widget& widget() override { return wrap_; }
    void update(const BarPiece& p) override {
        wrap_.setSpacing(p.spacing);
        wrap_.setCentred(p.centred);
        *scope_ = p.scope;
        list_.update(p.children);
    }

private:
    WrapBox wrap_;
    // Must stay below wrap_: the constructor hands it wrap_ as parent, and it has to be gone
    // before wrap_ is.
    PieceList list_;
    std::shared_ptr<std::optional<std::string>> scope_ = std::make_shared<std::optional<std::string>>();
};

class FitView : public PieceView {
public:
    explicit FitView(BarFeed& feed) : list_(fit_, feed) { fit_.set_hexpand(true); }
    Gtk::Widget& widget() override { return fit_; }
    // Only the children count for this kind; spacing, centring and scope of the piece have no
    // effect.
    void update(const BarPiece& p) override { list_.update(p.children); }

private:
    FitBox fit_;
    PieceList list_;
};

class QuestionView : public PieceView {
public:
    // extras_ puts the piece's children inside the card through card_.extras(), so card_ has to be
    // declared before it.
    explicit QuestionView(BarFeed& feed) : feed_(feed), extras_(card_.extras(), feed) {}
    Gtk::Widget& widget() override { return card_; }
    void update(const BarPiece& p) override {
        op_ = p.op;
        // The answer holds its click and the feed's lifetime, not this view: a redraw that
        // replaces the card before the answer runs does not lose it.
        BarFeed* feed = &feed_;
        // A weak pointer does not keep the feed alive. Once the feed is gone the lock fails and
        // the answer is dropped before the raw pointer is used.
        std::weak_ptr<void> alive = feed_.lifetime();
        BarOp op = p.op;
        // The action is replaced on each update, with the op captured by value, so an answer
        // performs the op that belonged to the question when it was set.
        card_.setAction([feed, alive, op] {
            if (alive.lock() && op.kind != BarOp::Kind::none) feed->perform(op);
        });
        card_.set(p.label, p.mood, p.cta, p.help, p.tooltip, p.scope);
        extras_.update(p.children);
    }

private:
    BarFeed& feed_;
    QuestionCard card_;
    PieceList extras_;
    BarOp op_;
};

}  // namespace

// The view comes back without content, apart from what its constructor fixes, so the caller has to
// call update before showing it, as PieceList does. Only RowView looks at the piece itself here,
// for its orientation and scroller.
std::unique_ptr<PieceView> makePieceView(const BarPiece& piece, BarFeed& feed) {
    switch (piece.kind) {
        case Kind::pill: return std::make_unique<PillView>(feed);
        case Kind::iconButton: return std::make_unique<IconButtonView>(feed);
        case Kind::dotStack: return std::make_unique<DotStackView>(feed);
        case Kind::divot: return std::make_unique<DivotView>();
        case Kind::text: return std::make_unique<TextView>();
        case Kind::moreMenu: return std::make_unique<MoreMenuView>(feed);
        case Kind::secretField: return std::make_unique<SecretFieldView>(feed);
        case Kind::symbolCircle: return std::make_unique<SymbolCircleView>();
        case Kind::spinner: return std::make_unique<SpinnerView>();
        case Kind::question: return std::make_unique<QuestionView>(feed);
        case Kind::bigQuestion: return std::make_unique<BigQuestionView>();
        case Kind::countdown: return std::make_unique<CountdownView>(feed);
        case Kind::detailsPill: return std::make_unique<DetailsPillView>();
        case Kind::activityPill: return std::make_unique<ActivityPillView>(feed);
        case Kind::waveform: return std::make_unique<WaveformView>();
        case Kind::micButton: return std::make_unique<RoundButtonView>(feed, "mic-button", "mic.fill");
        case Kind::sendButton: return std::make_unique<RoundButtonView>(feed, "send-button", "arrow.up");
        // Both kinds share one class, which reads the kind again to choose its direction.
        case Kind::row:
        case Kind::column: return std::make_unique<RowView>(feed, piece);
        case Kind::wrap: return std::make_unique<WrapView>(feed);
        case Kind::fit: return std::make_unique<FitView>(feed);
    }
    // Reached only by a kind without a case above; its label is then shown as plain text, so the
    // caller still gets a view and not null.
    return std::make_unique<TextView>();
}

}  // namespace tarvish
