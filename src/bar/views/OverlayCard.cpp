#include "bar/views/OverlayCard.hpp"

#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

#include <algorithm>

#include "kit/BarSymbols.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/KitSupport.hpp"
#include "bar/views/NewButtonSheet.hpp"
#include "kit/views/Pill.hpp"
#include "kit/views/ShownWidgets.hpp"
#include "sessions/ScreenOverlay.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

using EKind = CardElement::Kind;

namespace {

// The card frame: one child, at most `cap` wide however wide the host is.
class CappedFrame : public Gtk::Widget {
public:
    explicit CappedFrame(int cap) : cap_(cap) { set_overflow(Gtk::Overflow::VISIBLE); }
    ~CappedFrame() override {
        if (child_) child_->unparent();
    }
    void setChild(Gtk::Widget& child) {
        child_ = &child;
        child.set_parent(*this);
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }
    void measure_vfunc(Gtk::Orientation o, int forSize, int& minimum, int& natural, int& minBaseline,
                       int& natBaseline) const override {
        minimum = natural = 0;
        minBaseline = natBaseline = -1;
        if (!child_) return;
        int inner = forSize;
        if (o == Gtk::Orientation::VERTICAL && forSize >= 0) inner = std::min(forSize, innerCap());
        child_->measure(o, inner, minimum, natural, minBaseline, natBaseline);
        if (o == Gtk::Orientation::HORIZONTAL) natural = std::max(minimum, innerCap());  // as wide as allowed
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        if (child_) child_->size_allocate(Gtk::Allocation(0, 0, std::min(width, innerCap()), height), baseline);
    }

private:
    // The cap less the frame's own padding and border (16 + 1 on each side).
    int innerCap() const { return cap_ - 34; }
    int cap_;
    Gtk::Widget* child_ = nullptr;
};

Gtk::Label* label(const std::string& cssClass, const std::string& text = {}) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_use_markup(false);
    l->set_xalign(0);
    l->add_css_class(cssClass);
    l->set_text(text);
    return l;
}

void setText(Gtk::Label& l, const std::string& text) {
    if (l.get_text().raw() != text) l.set_text(text);
}

}  // namespace

// One element's widget, updated in place while the same card stays open.
class OverlayCard::ElementView {
public:
    ElementView(CardSource& source, EKind kind) : source_(source), kind_(kind) {}
    virtual ~ElementView() = default;
    virtual Gtk::Widget& widget() = 0;
    virtual void update(const CardElement& e, const std::string& key) = 0;
    EKind kind() const { return kind_; }

protected:
    CardSource& source_;
    EKind kind_;
    std::string key_;   // the card the widget belongs to
    bool updating_ = false;
};

namespace {

using ElementView = OverlayCard::ElementView;

class HeaderView : public ElementView {
public:
    HeaderView(CardSource& s, EKind kind) : ElementView(s, kind), box_(Gtk::Orientation::HORIZONTAL, 6) {
        title_ = label(kind == EKind::batchTitle ? "card-batch-title" : "card-title");
        right_ = label(kind == EKind::batchTitle ? "card-batch-right" : "card-right");
        title_->set_hexpand(true);
        title_->set_ellipsize(Pango::EllipsizeMode::END);
        box_.append(*title_);
        box_.append(*right_);
        if (kind == EKind::batchTitle) box_.set_baseline_position(Gtk::BaselinePosition::TOP);
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const CardElement& e, const std::string&) override {
        setText(*title_, e.title);
        setText(*right_, e.text);
    }

private:
    Gtk::Box box_;
    Gtk::Label* title_;
    Gtk::Label* right_;
};

// A single-line field (Return does not confirm), or a 70-point editor for a multi-line input.
class FieldView : public ElementView {
public:
    FieldView(CardSource& s, EKind kind, bool multiline, std::string name)
        : ElementView(s, kind), box_(Gtk::Orientation::VERTICAL, 4), name_(std::move(name)) {
        label_ = label("card-field-label");
        box_.append(*label_);
        if (kind == EKind::secret) {
            secret_ = Gtk::make_managed<Gtk::PasswordEntry>();
            secret_->add_css_class("card-field");
            secret_->add_css_class("card-mono");
            secret_->signal_changed().connect([this] {
                if (!updating_) source_.setSecret(key_, secret_->get_text());
            });
            ShownWidgets::nameField(*secret_, "secret");
            box_.append(*secret_);
        } else if (multiline) {
            text_ = Gtk::make_managed<Gtk::TextView>();
            text_->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
            text_->add_css_class("card-editor");
            text_->set_top_margin(6);
            text_->set_bottom_margin(6);
            text_->set_left_margin(6);
            text_->set_right_margin(6);
            auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
            scroll->set_child(*text_);
            scroll->set_size_request(-1, 70);
            scroll->add_css_class("card-editor-box");
            scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
            text_->get_buffer()->signal_changed().connect([this] {
                if (!updating_) source_.setValue(key_, name_, text_->get_buffer()->get_text().raw());
            });
            ShownWidgets::nameField(*text_, name_);
            box_.append(*scroll);
        } else {
            entry_ = Gtk::make_managed<Gtk::Entry>();
            entry_->add_css_class("card-field");
            if (kind == EKind::envName) entry_->add_css_class("card-mono");
            entry_->set_activates_default(false);
            entry_->signal_changed().connect([this] {
                if (updating_) return;
                if (kind_ == EKind::envName) source_.setEnvName(key_, entry_->get_text());
                else source_.setValue(key_, name_, entry_->get_text());
            });
            ShownWidgets::nameField(*entry_, kind == EKind::envName ? std::string("envName") : name_);
            box_.append(*entry_);
        }
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const CardElement& e, const std::string& key) override {
        key_ = key;
        updating_ = true;
        setText(*label_, e.label);
        if (entry_) {
            entry_->set_placeholder_text(e.placeholder);
            if (entry_->get_text().raw() != e.value) entry_->set_text(e.value);
        } else if (secret_) {
            gtk_password_entry_set_show_peek_icon(secret_->gobj(), FALSE);
            g_object_set(secret_->gobj(), "placeholder-text", e.placeholder.c_str(), nullptr);
            if (secret_->get_text().raw() != e.value) secret_->set_text(e.value);
        } else if (text_) {
            if (text_->get_buffer()->get_text().raw() != e.value) text_->get_buffer()->set_text(e.value);
        }
        updating_ = false;
    }
    // The editable widget (for filling by the debug commands and for focus).
    Gtk::Widget* editable() {
        if (entry_) return entry_;
        if (secret_) return secret_;
        return text_;
    }

private:
    Gtk::Box box_;
    std::string name_;
    Gtk::Label* label_;
    Gtk::Entry* entry_ = nullptr;
    Gtk::PasswordEntry* secret_ = nullptr;
    Gtk::TextView* text_ = nullptr;
};

class TextView : public ElementView {
public:
    TextView(CardSource& s, EKind kind) : ElementView(s, kind) {
        const char* css = kind == EKind::commandLine ? "card-command-line"
                          : kind == EKind::commandBox ? "card-command-box"
                                                      : "card-error";
        label_ = label(css);
        label_->set_selectable(kind != EKind::error);
        if (kind == EKind::commandLine) {
            label_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            label_->set_single_line_mode(true);
        } else {
            label_->set_wrap(true);
            label_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        }
        if (kind == EKind::commandBox) label_->set_hexpand(true);
    }
    Gtk::Widget& widget() override { return *label_; }
    void update(const CardElement& e, const std::string&) override { setText(*label_, e.text); }

private:
    Gtk::Label* label_;
};

// Label-and-value columns and pop-up menus sharing one row equally.
class ColumnsView : public ElementView {
public:
    ColumnsView(CardSource& s, EKind kind) : ElementView(s, kind), box_(Gtk::Orientation::HORIZONTAL, 12) {
        box_.set_homogeneous(true);
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const CardElement& e, const std::string& key) override {
        key_ = key;
        if (shape(e) != shape_) build(e);
        updating_ = true;
        for (size_t i = 0; i < e.columns.size(); ++i) {
            const auto& c = e.columns[i];
            setText(*cols_[i].label, c.label);
            if (cols_[i].value) setText(*cols_[i].value, c.value);
            if (cols_[i].menu) {
                guint at = GTK_INVALID_LIST_POSITION;
                for (size_t o = 0; o < c.options.size(); ++o)
                    if (c.options[o].second == c.value) at = static_cast<guint>(o);
                if (cols_[i].menu->get_selected() != at) cols_[i].menu->set_selected(at);
            }
        }
        updating_ = false;
    }

private:
    struct Col {
        Gtk::Label* label = nullptr;
        Gtk::Label* value = nullptr;
        Gtk::DropDown* menu = nullptr;
        std::vector<std::string> values;
    };
    static std::string shape(const CardElement& e) {
        std::string out;
        for (const auto& c : e.columns) {
            out += c.kind == CardElement::Column::Kind::picker ? "p:" + c.id : "m";
            for (const auto& o : c.options) out += "|" + o.first;
            out += ";";
        }
        return out;
    }
    void build(const CardElement& e) {
        while (auto* c = box_.get_first_child()) box_.remove(*c);
        cols_.clear();
        shape_ = shape(e);
        for (const auto& c : e.columns) {
            auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            Col made;
            made.label = label("card-meta-label");
            col->append(*made.label);
            if (c.kind == CardElement::Column::Kind::meta) {
                made.value = label("card-meta-value");
                made.value->set_selectable(true);
                made.value->set_wrap(true);
                made.value->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
                made.value->set_lines(2);
                made.value->set_ellipsize(Pango::EllipsizeMode::END);
                col->append(*made.value);
            } else {
                std::vector<Glib::ustring> names;
                for (const auto& o : c.options) {
                    names.push_back(o.first);
                    made.values.push_back(o.second);
                }
                made.menu = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(names));
                made.menu->set_halign(Gtk::Align::START);
                made.menu->set_size_request(std::min(c.maxWidth, 160), -1);
                made.menu->add_css_class("card-menu");
                std::string id = c.id;
                std::vector<std::string> values = made.values;
                Gtk::DropDown* menu = made.menu;
                menu->property_selected().signal_changed().connect([this, id, values, menu] {
                    guint at = menu->get_selected();
                    if (!updating_ && at < values.size()) source_.setPicker(key_, id, values[at]);
                });
                col->append(*made.menu);
            }
            box_.append(*col);
            cols_.push_back(made);
        }
    }

    Gtk::Box box_;
    std::string shape_ = "-";
    std::vector<Col> cols_;
};

class PreviewView : public ElementView {
public:
    PreviewView(CardSource& s, EKind kind) : ElementView(s, kind), box_(Gtk::Orientation::HORIZONTAL, 8) {
        image_.add_css_class("card-preview-icon");
        title_ = label("card-preview-title");
        box_.append(image_);
        box_.append(*title_);
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const CardElement& e, const std::string&) override {
        Kit::setSymbol(image_, BarSymbols::symbol(e.icon.value_or("bolt")));
        setText(*title_, e.title);
    }

private:
    Gtk::Box box_;
    Gtk::Image image_;
    Gtk::Label* title_;
};

// The scope's three linked segments (none active for another scope) and "Pin to bar".
class ScopePinView : public ElementView {
public:
    ScopePinView(CardSource& s, EKind kind) : ElementView(s, kind), box_(Gtk::Orientation::HORIZONTAL, 16) {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        column->append(*label("card-meta-label", "Scope"));
        auto* linked = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        linked->add_css_class("linked");
        linked->set_size_request(320, -1);
        linked->set_homogeneous(true);
        for (auto [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"This session", "session"}, {"This project", "project"}, {"All projects", "user"}}) {
            auto* b = Gtk::make_managed<Gtk::ToggleButton>(name);
            b->add_css_class("card-segment");
            std::string v = value;
            b->signal_toggled().connect([this, b, v] {
                if (updating_) return;
                if (!b->get_active()) {  // a click on the chosen segment keeps it chosen
                    updating_ = true;
                    b->set_active(true);
                    updating_ = false;
                    return;
                }
                source_.setScope(key_, v);
            });
            linked->append(*b);
            segments_.push_back({v, b});
        }
        column->append(*linked);
        box_.append(*column);
        pin_.set_label("Pin to bar");
        pin_.add_css_class("card-pin");
        pin_.set_valign(Gtk::Align::CENTER);
        pin_.signal_toggled().connect([this] {
            if (!updating_) source_.setPinned(key_, pin_.get_active());
        });
        box_.append(pin_);
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const CardElement& e, const std::string& key) override {
        key_ = key;
        updating_ = true;
        for (auto& [value, button] : segments_)
            if (button->get_active() != (value == e.value)) button->set_active(value == e.value);
        if (pin_.get_active() != e.flag) pin_.set_active(e.flag);
        updating_ = false;
    }

private:
    Gtk::Box box_;
    std::vector<std::pair<std::string, Gtk::ToggleButton*>> segments_;
    Gtk::CheckButton pin_;
};

// The batch's groups in a list that scrolls past 300 points.
class BatchListView : public ElementView {
public:
    BatchListView(CardSource& s, EKind kind) : ElementView(s, kind), list_(Gtk::Orientation::VERTICAL, 2) {
        scroll_.set_child(list_);
        scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll_.set_max_content_height(300);
        scroll_.set_propagate_natural_height(true);
        scroll_.set_overlay_scrolling(false);
        scroll_.add_css_class("card-batch-scroll");
    }
    Gtk::Widget& widget() override { return scroll_; }
    void update(const CardElement& e, const std::string& key) override {
        key_ = key;
        if (e.groups != groups_ && shape(e.groups) != shape(groups_)) build(e.groups);
        groups_ = e.groups;
        updating_ = true;
        size_t at = 0;
        for (const auto& g : e.groups)
            for (const auto& item : g.items) {
                if (at < boxes_.size() && boxes_[at]->get_active() != item.on) boxes_[at]->set_active(item.on);
                ++at;
            }
        updating_ = false;
    }

private:
    // Everything but the ticks.
    static std::vector<CardElement::Group> shape(std::vector<CardElement::Group> groups) {
        for (auto& g : groups)
            for (auto& i : g.items) i.on = true;
        return groups;
    }
    void build(const std::vector<CardElement::Group>& groups) {
        while (auto* c = list_.get_first_child()) list_.remove(*c);
        boxes_.clear();
        for (const auto& g : groups) {
            auto* heading = label("card-batch-heading", g.heading);
            list_.append(*heading);
            for (const auto& item : g.items) {
                auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
                auto* name = label("card-batch-label", item.label);
                name->set_size_request(240, -1);
                name->set_max_width_chars(1);
                name->set_hexpand(false);
                name->set_ellipsize(Pango::EllipsizeMode::END);
                auto* when = label("card-batch-when", item.when);
                when->set_size_request(250, -1);
                when->set_max_width_chars(1);
                when->set_ellipsize(Pango::EllipsizeMode::END);
                auto* why = label("card-batch-why", item.why);
                why->set_ellipsize(Pango::EllipsizeMode::END);
                why->set_single_line_mode(true);
                why->set_hexpand(true);
                row->append(*name);
                row->append(*when);
                row->append(*why);
                auto* box = Gtk::make_managed<Gtk::CheckButton>();
                box->set_child(*row);
                box->add_css_class("card-batch-item");
                std::string id = item.id;
                box->signal_toggled().connect([this, box, id] {
                    if (!updating_) source_.setBatchItem(key_, id, box->get_active());
                });
                list_.append(*box);
                boxes_.push_back(box);
            }
        }
    }

    Gtk::ScrolledWindow scroll_;
    Gtk::Box list_;
    std::vector<CardElement::Group> groups_;
    std::vector<Gtk::CheckButton*> boxes_;
};

class ButtonsView : public ElementView {
public:
    ButtonsView(CardSource& s, EKind kind) : ElementView(s, kind), box_(Gtk::Orientation::HORIZONTAL, 8) {
        auto* space = Gtk::make_managed<Gtk::Box>();
        space->set_hexpand(true);
        box_.append(*space);
        spinner_.set_valign(Gtk::Align::CENTER);
        box_.append(spinner_);
        box_.append(cancel_);
        box_.append(confirm_);
        cancel_.signal_clicked().connect([this] { source_.press(cancelOp_); });
        confirm_.signal_clicked().connect([this] {
            if (confirm_.fields().enabled) source_.press(confirmOp_);
        });
    }
    Gtk::Widget& widget() override { return box_; }
    void update(const CardElement& e, const std::string&) override {
        cancelOp_ = e.cancel;
        confirmOp_ = e.confirm;
        Pill::Fields c;
        c.label = e.cancelLabel;
        c.style = PillStyle::quiet();
        cancel_.set(c);
        Pill::Fields f;
        f.label = e.confirmLabel;
        f.style = PillStyle::primary();
        f.enabled = e.enabled;
        confirm_.set(f);
        spinner_.set_visible(e.flag);
        spinner_.set_spinning(e.flag);
    }

private:
    Gtk::Box box_;
    Gtk::Spinner spinner_;
    Pill cancel_;
    Pill confirm_;
    CardOp cancelOp_ = CardOp::none, confirmOp_ = CardOp::none;
};

std::unique_ptr<ElementView> makeView(CardSource& s, const CardElement& e) {
    switch (e.kind) {
        case EKind::header:
        case EKind::batchTitle: return std::make_unique<HeaderView>(s, e.kind);
        case EKind::input: return std::make_unique<FieldView>(s, e.kind, e.multiline, e.id.substr(6));
        case EKind::envName:
        case EKind::secret: return std::make_unique<FieldView>(s, e.kind, false, "");
        case EKind::commandLine:
        case EKind::commandBox:
        case EKind::error: return std::make_unique<TextView>(s, e.kind);
        case EKind::columns: return std::make_unique<ColumnsView>(s, e.kind);
        case EKind::preview: return std::make_unique<PreviewView>(s, e.kind);
        case EKind::scopePin: return std::make_unique<ScopePinView>(s, e.kind);
        case EKind::batchList: return std::make_unique<BatchListView>(s, e.kind);
        case EKind::buttons: return std::make_unique<ButtonsView>(s, e.kind);
    }
    return std::make_unique<TextView>(s, EKind::error);
}

// A view's identity: its id and kind, and for an input whether it is multi-line.
std::string identity(const CardElement& e) {
    return e.id + "/" + std::to_string(static_cast<int>(e.kind)) + (e.multiline ? "/m" : "");
}

}  // namespace

OverlayCard::OverlayCard(std::weak_ptr<SessionContext> context, std::shared_ptr<SessionUI> ui)
    : OverlayCard(std::make_unique<CardSource>(std::move(context), std::move(ui))) {}

OverlayCard::OverlayCard(std::unique_ptr<CardSource> source) : source_(std::move(source)) {
    BarStyle::install();
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    set_transition_duration(revealMs);
    set_valign(Gtk::Align::END);
    set_halign(Gtk::Align::FILL);
    auto frame = std::make_unique<CappedFrame>(maxWidth);
    frame->add_css_class("overlay-card");
    frame->setChild(column_);
    frame->set_halign(Gtk::Align::START);
    frame->set_hexpand(true);
    outer_.append(*frame);
    frame_ = std::move(frame);
    outer_.set_margin_start(sideMargin);
    outer_.set_margin_end(sideMargin);
    outer_.set_margin_bottom(10);
    set_child(outer_);
    set_reveal_child(false);
    // Hidden once folded away, so that it takes no clicks over the terminal.
    property_child_revealed().signal_changed().connect([this] {
        if (!get_child_revealed() && !get_reveal_child()) set_can_target(false);
    });
    set_can_target(false);
    changed_ = source_->changed.connect([this] { refresh(); });
    if (auto ui = source_->ui()) ShownWidgets::add(ui->sessionId, *this);
    refresh();
}

OverlayCard::~OverlayCard() {
    changed_.disconnect();
    ShownWidgets::remove(*this);
    for (auto& [id, view] : views_) column_.remove(view->widget());
    views_.clear();
    outer_.remove(*frame_);
    frame_.reset();
}

Gtk::Widget* OverlayCard::element(const std::string& id) {
    for (auto& [key, view] : views_)
        if (key.rfind(id + "/", 0) == 0) return &view->widget();
    return nullptr;
}

void OverlayCard::refresh() {
    Card next = source_->card();
    if (next.which == Card::Which::sheet) {
        if (next.key != sheetKey_) {
            sheetKey_ = next.key;
            showSheet();
        }
    } else {
        sheetKey_.clear();
    }
    if (next.which == Card::Which::none || next.which == Card::Which::sheet) {
        // The old card stays inside while it folds away; its edits no longer land.
        card_ = next;
        set_reveal_child(false);
        return;
    }
    if (next.key != builtKey_) {
        for (auto& [id, view] : views_) column_.remove(view->widget());
        views_.clear();
        builtKey_ = next.key;
        ++builds_;
    }
    std::map<std::string, std::unique_ptr<ElementView>> kept;
    Gtk::Widget* previous = nullptr;
    for (const auto& e : next.elements) {
        const std::string id = identity(e);
        std::unique_ptr<ElementView> view;
        if (auto found = views_.find(id); found != views_.end()) {
            view = std::move(found->second);
            views_.erase(found);
        } else {
            view = makeView(*source_, e);
            column_.append(view->widget());
        }
        view->update(e, next.key);
        if (previous) column_.reorder_child_after(view->widget(), *previous);
        else column_.reorder_child_at_start(view->widget());
        previous = &view->widget();
        kept.emplace(id, std::move(view));
    }
    for (auto& [id, view] : views_) column_.remove(view->widget());
    views_ = std::move(kept);
    card_ = std::move(next);
    set_can_target(true);
    set_reveal_child(true);
}

void OverlayCard::showSheet() {
    auto ui = source_->ui();
    if (!ui || !ui->mode.get().action) return;
    NewButtonSheet::present(ui, *ui->mode.get().action, *this);
}

}  // namespace tarvish
