#include "guests/views/KeysView.hpp"

#include <gtkmm/checkbutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "guests/GuestAPI.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/views/GuestStyle.hpp"
#include "guests/views/GuestWidgets.hpp"
#include "platform/ProcessMode.hpp"

namespace tarvish {

namespace {
constexpr const char* filesOnlyNote =
    "There is no keyring on this computer, so your keys are kept in files in Tarvish's data folder. "
    "Only that folder's permissions protect them: anyone who can read it as you can use your keys.";
constexpr int viewWidth = 520;
constexpr size_t menuLimit = 30;
}  // namespace

KeyRow::KeyRow(GuestProvider provider, bool still, bool open)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), provider_(std::move(provider)), still_(still), open_(open) {
    set_margin_start(22);
    set_margin_end(22);
    set_margin_top(13);
    set_margin_bottom(13);

    header_.append(*Gtk::make_managed<GuestDot>(provider_.dot, 9));
    auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    line->append(*guestLabel(provider_.name, "keys-name"));
    line->append(*guestLabel(provider_.maker, "keys-maker"));
    names->append(*line);
    status_.add_css_class("keys-status");
    status_.set_halign(Gtk::Align::START);
    names->append(status_);
    names->set_hexpand(true);
    header_.append(*names);

    model_.add_css_class("keys-model");
    model_.set_has_frame(false);
    model_.set_tooltip_text("The model Ask uses");
    model_.set_valign(Gtk::Align::CENTER);
    header_.append(model_);
    for (auto* b : {&add_, &change_, &remove_}) {
        b->add_css_class("keys-small");
        b->set_valign(Gtk::Align::CENTER);
        header_.append(*b);
    }
    add_.set_label("Add");
    change_.set_label("Change");
    remove_.set_label("Remove");
    add_.signal_clicked().connect([this] { result_.reset(), setOpen(true); });
    change_.signal_clicked().connect([this] { result_.reset(), setOpen(true); });
    remove_.signal_clicked().connect([this] {
        GuestKeys::remove(provider_.id);
        result_.reset();
        refresh();
    });
    append(header_);

    editor_.set_margin_start(19);
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->add_css_class("keys-box");
    box->set_hexpand(true);
    if (still_) {
        box->append(*guestLabel(provider_.keyHint, "keys-placeholder"));
    } else {
        field_ = Gtk::make_managed<Gtk::PasswordEntry>();
        field_->set_hexpand(true);
        field_->set_property("placeholder-text", Glib::ustring(provider_.keyHint));
        onReturn(*field_, [this] { save(); });
        box->append(*field_);
    }
    editor_.append(*box);
    cancel_.set_label("Cancel");
    cancel_.add_css_class("keys-small");
    cancel_.signal_clicked().connect([this] {
        if (field_) field_->set_text("");
        setOpen(false);
    });
    saveButton_.set_label("Save");
    saveButton_.add_css_class("keys-save");
    saveButton_.signal_clicked().connect([this] { save(); });
    editor_.append(cancel_);
    editor_.append(saveButton_);
    append(editor_);

    resultLine_.set_margin_start(19);
    resultLine_.append(resultMark_);
    resultLine_.append(resultWords_);
    resultMark_.add_css_class("keys-result");
    resultWords_.add_css_class("keys-result");
    append(resultLine_);
    refresh();
}

KeyRow::~KeyRow() { *alive_ = false; }

void KeyRow::setOpen(bool open) {
    open_ = open;
    refresh();
}

void KeyRow::refresh() {
    bool has = GuestKeys::has(provider_.id);
    // A key behind a locked keyring is saved, only not usable until the keyring opens; it can
    // still be changed (the new key waits in a sealed file and wins) or removed.
    bool locked = false;
    if (!has && !(ProcessMode::picturesOnly() && GuestKeys::picture)) {
        KeyRead r = GuestKeys::read(provider_.id);
        locked = r.kind == KeyRead::Kind::unreadable && r.status == KeyStatus::locked;
    }
    if (has) {
        auto tail = GuestKeys::tail(provider_.id);
        status_.set_text("Saved \u00B7 ends in \u2026" + tail.value_or(""));
        status_.add_css_class("saved");
    } else if (locked) {
        status_.set_text("Saved \u00B7 locked: unlock your keyring to use it");
        status_.remove_css_class("saved");
    } else {
        status_.set_text("Not added");
        status_.remove_css_class("saved");
    }
    std::string chosen = GuestModels::chosen(provider_.id);
    model_.set_label(chosen.empty() ? std::string("Model") : chosen);
    model_.set_visible(has && !open_);
    if (!still_) {
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        auto listed = GuestModels::listed(provider_.id);
        Gtk::CheckButton* group = nullptr;
        for (size_t i = 0; i < listed.size() && i < menuLimit; ++i) {
            auto* item = Gtk::make_managed<Gtk::CheckButton>(listed[i]);
            if (group) item->set_group(*group);
            else group = item;
            item->set_active(listed[i] == chosen);
            std::string id = listed[i];
            item->signal_toggled().connect([this, item, id] {
                if (!item->get_active()) return;
                GuestModels::choose(provider_.id, id);
                model_.popdown();
                refresh();
            });
            list->append(*item);
        }
        auto* popover = Gtk::make_managed<Gtk::Popover>();
        popover->set_child(*list);
        model_.set_popover(*popover);
    }
    add_.set_visible(!has && !locked && !open_);
    change_.set_visible((has || locked) && !open_);
    remove_.set_visible((has || locked) && !open_);
    editor_.set_visible(open_);
    saveButton_.set_label(checking_ ? "\u2026" : "Save");
    saveButton_.set_sensitive(!checking_);
    bool showResult = result_ && !(open_ && result_->first);
    resultLine_.set_visible(showResult);
    if (result_) {
        resultMark_.set_text(result_->first ? "\u2713" : "\u24D8");
        resultWords_.set_text(result_->second);
        for (auto* l : {&resultMark_, &resultWords_}) {
            l->remove_css_class(result_->first ? "failed" : "works");
            l->add_css_class(result_->first ? "works" : "failed");
        }
    }
}

void KeyRow::save() {
    if (checking_ || !field_) return;
    checking_ = true;
    result_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    GuestAPI::saveKey(provider_.id, field_->get_text(), [this, alive](std::optional<std::string> words) {
        if (!alive.lock() || !*alive.lock()) return;
        checking_ = false;
        field_->set_text("");
        if (words) {
            result_ = std::make_pair(false, *words);
        } else {
            open_ = false;
            result_ = std::make_pair(true, std::string("Works"));
        }
        refresh();
    });
}

KeysView::KeysView(bool still, std::optional<std::string> stillOpen) : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    GuestStyle::install();
    add_css_class("guest-window");
    set_size_request(viewWidth, -1);
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    heading->set_margin_start(22);
    heading->set_margin_end(22);
    heading->set_margin_top(18);
    heading->set_margin_bottom(14);
    heading->append(*guestLabel("Agents", "keys-title"));
    heading->append(*guestLabel("Ask uses your own key for each of these. Claude uses your Claude Code login.", "guest-subtitle"));
    if (!still && !GuestKeys::keyringInUse()) {
        // Said plainly: the sealing key sits beside the sealed files.
        auto* note = guestLabel(filesOnlyNote, "guest-subtitle");
        note->set_wrap(true);
        note->set_max_width_chars(60);
        note->set_xalign(0);
        note->set_margin_top(6);
        heading->append(*note);
        filesNote_ = note;
    }
    append(*heading);
    auto* divider = Gtk::make_managed<Gtk::Box>();
    divider->add_css_class("keys-divider");
    append(*divider);
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    rows->set_margin_top(4);
    rows->set_margin_bottom(4);
    bool first = true;
    for (const auto& p : Guest::apiProviders()) {
        if (!first) {
            auto* line = Gtk::make_managed<Gtk::Box>();
            line->add_css_class("keys-row-divider");
            rows->append(*line);
        }
        first = false;
        auto* row = Gtk::make_managed<KeyRow>(p, still, stillOpen == p.id);
        rows_.push_back(row);
        rows->append(*row);
    }
    append(*rows);
    // A key saved or removed anywhere: every row reads its provider again, keeping its editor
    // and its last result.
    changed_ = GuestKeys::changed().connect([this](const std::string&) {
        for (auto* row : rows_) row->refresh();
    });
}

KeysView::~KeysView() { changed_.disconnect(); }

namespace KeysWindow {
namespace {
Gtk::Window* shared = nullptr;  // kept once made
}

Gtk::Window* window() { return shared; }

void show() {
    if (shared) {
        shared->present();
        return;
    }
    GuestStyle::install();
    shared = new Gtk::Window();
    shared->set_title("Agents");
    shared->add_css_class("guest-window");
    shared->set_resizable(false);
    shared->set_hide_on_close(true);
    shared->set_child(*Gtk::make_managed<KeysView>());
    shared->present();
}

}  // namespace KeysWindow
}  // namespace tarvish
