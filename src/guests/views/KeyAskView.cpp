#include "guests/views/KeyAskView.hpp"

#include <gtkmm/window.h>

#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/KeyStore.hpp"
#include "guests/views/GuestStyle.hpp"
#include "guests/views/GuestWidgets.hpp"
#include "platform/Desktop.hpp"
#include "platform/Http.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

namespace {
constexpr int panelWidth = 460;
}  // namespace

void onReturn(Gtk::PasswordEntry& field, std::function<void()> fn) {
    // gtkmm does not wrap the entry's "activate" signal; the function lives as long as the field.
    auto* held = new std::function<void()>(std::move(fn));
    g_signal_connect_data(field.gobj(), "activate", G_CALLBACK(+[](GtkPasswordEntry*, gpointer data) {
                              (*static_cast<std::function<void()>*>(data))();
                          }),
                          held, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags(0));
}

KeyAskView::KeyAskView(std::shared_ptr<KeyAsk> model) : Gtk::Box(Gtk::Orientation::VERTICAL, 16), model_(std::move(model)) {
    GuestStyle::install();
    add_css_class("guest-window");
    set_margin_start(24);
    set_margin_end(24);
    set_margin_top(30);
    set_margin_bottom(22);
    set_size_request(panelWidth - 48, -1);

    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* title = Gtk::make_managed<Gtk::Label>(model_->title());
    title->add_css_class("guest-title");
    title->set_halign(Gtk::Align::START);
    title->set_wrap(true);
    title->set_max_width_chars(40);
    title->set_xalign(0);
    auto* subtitle = Gtk::make_managed<Gtk::Label>("Your message waits. Once a key is saved, it answers this message.");
    subtitle->add_css_class("guest-subtitle");
    subtitle->set_halign(Gtk::Align::START);
    subtitle->set_wrap(true);
    subtitle->set_max_width_chars(70);
    subtitle->set_xalign(0);
    heading->append(*title);
    heading->append(*subtitle);
    append(*heading);

    for (const auto& p : model_->providers()) {
        auto row = Guest::info(p);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
        header->append(*Gtk::make_managed<GuestDot>(row ? row->dot : "#E8C547", 8));
        auto* name = Gtk::make_managed<Gtk::Label>(row ? row->name : p);
        name->add_css_class("guest-name");
        name->set_hexpand(true);
        name->set_halign(Gtk::Align::START);
        header->append(*name);
        if (row && row->keyUrl && Http::isWebUrl(*row->keyUrl)) {
            auto* link = Gtk::make_managed<Gtk::Button>("Get a key");
            link->add_css_class("guest-link");
            link->set_has_frame(false);
            std::string url = *row->keyUrl;
            link->signal_clicked().connect([url] { Desktop::openUri(url, [](Status) {}); });
            header->append(*link);
        }
        box->append(*header);
        auto* field = Gtk::make_managed<Gtk::PasswordEntry>();
        field->add_css_class("guest-field");
        field->set_property("placeholder-text", Glib::ustring(row ? row->keyHint : "Paste your key"));
        field->signal_changed().connect([this, p, field] { model_->type(p, field->get_text()); });
        onReturn(*field, [this] { model_->save(); });
        box->append(*field);
        auto* error = Gtk::make_managed<Gtk::Label>();
        error->add_css_class("guest-error");
        error->set_halign(Gtk::Align::START);
        error->set_wrap(true);
        error->set_xalign(0);
        error->set_visible(false);
        box->append(*error);
        fields_[p] = field;
        errors_[p] = error;
        append(*box);
    }

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons->append(*space);
    notNow_.set_label("Not now");
    notNow_.add_css_class("guest-quiet");
    save_.set_label("Save & send");
    save_.add_css_class("guest-primary");
    notNow_.signal_clicked().connect([this] { model_->notNow(); });
    save_.signal_clicked().connect([this] { model_->save(); });
    buttons->append(notNow_);
    buttons->append(save_);
    append(*buttons);

    watches_.push_back(model_->keys.changed().connect([this](const auto&) { refresh(); }));
    watches_.push_back(model_->errors.changed().connect([this](const auto&) { refresh(); }));
    watches_.push_back(model_->saving.changed().connect([this](const auto&) { refresh(); }));
    refresh();
}

KeyAskView::~KeyAskView() {
    for (auto& c : watches_) c.disconnect();
}

Gtk::PasswordEntry* KeyAskView::field(const std::string& provider) {
    auto it = fields_.find(provider);
    return it == fields_.end() ? nullptr : it->second;
}

void KeyAskView::refresh() {
    const auto& keys = model_->keys();
    for (auto& [p, field] : fields_) {
        // A field the model emptied (its save reported) is emptied on screen too.
        auto it = keys.find(p);
        if (it == keys.end() && !field->get_text().empty()) field->set_text("");
    }
    for (auto& [p, label] : errors_) {
        auto it = model_->errors().find(p);
        label->set_visible(it != model_->errors().end());
        label->set_text(it != model_->errors().end() ? it->second : "");
    }
    bool busy = model_->saving();
    notNow_.set_sensitive(!busy);
    save_.set_label(busy ? "Saving…" : "Save & send");
    save_.set_sensitive(model_->canSave());
}

namespace KeyAskPanel {
namespace {

struct Open {
    std::shared_ptr<KeyAsk> model;
    Gtk::Window* window = nullptr;
    KeyAskView* view = nullptr;
    Timer limit;
};
Open& open() {
    static Open o;
    return o;
}

void close(const std::shared_ptr<KeyAsk>& model) {
    auto& o = open();
    if (o.model != model) return;  // a panel that is no longer the open one closes nothing
    o.limit.cancel();
    if (o.window) o.window->hide();
    o.model.reset();
    o.view = nullptr;
}

void show(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done) {
    auto& o = open();
    if (o.model) o.model->drop();  // the earlier panel's callback is never called
    GuestStyle::install();
    auto model = KeyAsk::create(providers, std::move(done));
    std::weak_ptr<KeyAsk> weak = model;
    model->ended.connect([weak] {
        if (auto m = weak.lock()) close(m);
    });
    if (!o.window) {
        o.window = new Gtk::Window();  // kept once made, like the panel it stands for
        o.window->set_title("Add a key");
        o.window->add_css_class("guest-window");
        o.window->set_resizable(false);
        o.window->set_hide_on_close(true);
        o.window->signal_close_request().connect(
            [] {
                if (auto m = open().model) m->closed();
                return false;
            },
            false);
    }
    o.model = model;
    o.view = Gtk::make_managed<KeyAskView>(model);
    o.window->set_child(*o.view);
    o.window->set_default_size(panelWidth, -1);
    o.limit = MainQueue::after(limitSeconds, [weak] {
        if (auto m = weak.lock()) m->expired();
    });
    o.window->present();
}

}  // namespace

void install() { GuestKeyAsk::panel.show = &show; }
std::shared_ptr<KeyAsk> current() { return open().model; }
KeyAskView* currentView() { return open().view; }

}  // namespace KeyAskPanel
}  // namespace tarvish
