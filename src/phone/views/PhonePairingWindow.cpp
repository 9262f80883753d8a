/*
 * Builds the pairing view over a shared PairingModel and keeps at most one pairing window on show.
 * The buttons call the model or close the window; what the view shows changes through its
 * subscriptions to the model's values, not in the click handlers. The open window and its model
 * sit together in one static slot, which open() fills and close() empties, leaving the destruction
 * to a later turn of the main queue. QRView turns a text into modules once and paints them again
 * at each draw.
 */
#include "phone/views/PhonePairingWindow.hpp"

#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/Pill.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/views/PhoneMockup.hpp"
#include "platform/views/CairoShapes.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"
#include "core/ServiceSites.hpp"

namespace tarvish {

namespace {

constexpr const char* background = "#202020";
constexpr int columnWidth = 330;

std::string styleSheet() {
    std::string s;
    // Appends one rule per call to s, so the order of the calls is the order of the style sheet.
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    const std::string white = css(Palette::white), text = css(Palette::text), dim = css(Palette::dim);
    rule("window.phone-pairing", "background-color: " + css(background) + ";");
    rule("window.phone-pairing headerbar",
         "background: none; box-shadow: none; border: none; min-height: 28px; padding: 0 6px;");
    rule(".phone-get", "background-color: " + css(background) + ";");
    rule(".phone-title", "font-size: 28px; font-weight: 800; letter-spacing: -0.3px; color: " + white + ";");
    rule(".phone-body", "font-size: 15px; color: " + text + ";");
    rule(".phone-note", "font-size: 12.5px; color: " + dim + ";");
    rule("button.phone-button", "font-size: 14px; font-weight: 600; padding: 0 20px; min-height: 38px; "
                                "border-radius: 9px; border: none; box-shadow: none; background-image: none; "
                                "outline: none;");
    rule("button.phone-button.primary", "color: black; background-color: " + white + ";");
    rule("button.phone-button.secondary", "color: " + white + "; background-color: rgba(255,255,255,0.08);");
    // A pressed button under the pointer matches both this rule and the next with equal weight, so
    // :active has to come last for the button to darken.
    rule("button.phone-button:hover", "filter: brightness(1.08);");
    rule("button.phone-button:active", "filter: brightness(0.9);");
    return s;
}

Gtk::Label* label(const std::string& text, const char* cls) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class(cls);
    l->set_wrap(true);
    l->set_xalign(0);
    l->set_halign(Gtk::Align::START);
    l->set_max_width_chars(1);  // wrap at the column's width, not the text's
    l->set_hexpand(true);
    return l;
}

// The clicked signal keeps the action, so whatever it captures must live as long as the button.
// The callers here capture the view that holds the button.
Gtk::Button* button(const std::string& text, bool primary, std::function<void()> action) {
    auto* b = Gtk::make_managed<Gtk::Button>(text);
    b->add_css_class("phone-button");
    b->add_css_class(primary ? "primary" : "secondary");
    b->set_focus_on_click(false);
    b->signal_clicked().connect(std::move(action));
    return b;
}

// Both steps are built at once and stay in the stack, so the pair page can be brought up to date
// while the download page is on show.
class PhoneGetView : public Gtk::Box {
public:
    // The pages are built before the subscriptions are made, because the callbacks name the pages
    // and refresh() writes to the widgets that pairStep() creates.
    PhoneGetView(std::shared_ptr<PairingModel> model, std::function<void()> close)
        : Gtk::Box(Gtk::Orientation::HORIZONTAL, 40), model_(std::move(model)), close_(std::move(close)) {
        add_css_class("phone-get");
        set_margin_start(44);
        set_margin_end(44);
        set_margin_top(46);
        set_margin_bottom(36);
        set_valign(Gtk::Align::CENTER);
        set_halign(Gtk::Align::CENTER);
        append(*Gtk::make_managed<PhoneMockup>());

        stack_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
        stack_.set_transition_duration(250);
        stack_.set_size_request(columnWidth, -1);
        stack_.set_valign(Gtk::Align::CENTER);
        stack_.set_hexpand(false);  // the button row's spacer must not widen the column
        stack_.add(*downloadStep(), "download");
        stack_.add(*pairStep(), "pair");
        append(stack_);

        auto* m = model_.get();
        // Any step other than pair shows the download page.
        connections_.push_back(m->step.subscribe([this](PairingModel::Step s) {
            stack_.set_visible_child(s == PairingModel::Step::pair ? "pair" : "download");
        }));
        // These three values share refresh(), which reads them all again from the model, so the
        // order in which they change does not matter and the values passed in are ignored.
        connections_.push_back(m->connected.subscribe([this](int) { refresh(); }));
        connections_.push_back(m->url.subscribe([this](const std::string&) { refresh(); }));
        connections_.push_back(m->keyringUnreachable.subscribe([this](bool) { refresh(); }));
    }
    // The model is shared and may outlive the view. Without the disconnects, a later change would
    // call into a destroyed view through the captured this.
    ~PhoneGetView() override {
        for (auto& c : connections_) c.disconnect();
    }

    // The title of the step on show, as the window draws it.
    std::string shownTitle() {
        // The pair title varies with the number of connections and is read from its label; the
        // download title is a constant, so no label is kept for it.
        if (stack_.get_visible_child_name() == "pair") return title_ ? std::string(title_->get_text()) : "";
        return PairingModel::downloadTitle;
    }

private:
    Gtk::Box* column() {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        box->set_size_request(columnWidth, -1);
        // An explicit false also stops the expand flag of the labels and of the row's spacer from
        // passing up through this box.
        box->set_hexpand(false);
        box->set_valign(Gtk::Align::CENTER);
        return box;
    }
    Gtk::Box* buttonRow() {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->set_margin_top(6);
        return row;
    }

    // The code is made once from the model's downloadURL. When that is empty the QRView hides
    // itself and the step shows its text and buttons alone.
    Gtk::Widget* downloadStep() {
        auto* box = column();
        box->append(*label(PairingModel::downloadTitle, "phone-title"));
        box->append(*label(PairingModel::downloadBody, "phone-body"));
        auto* code = Gtk::make_managed<QRView>();
        code->show(model_->downloadURL);
        box->append(*code);
        box->append(*label(PairingModel::downloadNote, "phone-note"));
        auto* row = buttonRow();
        // This only informs the model; turning the page is left to the step subscription.
        row->append(*button("I have it", true, [this] { model_->haveIt(); }));
        row->append(*button("Not now", false, [this] { close_(); }));
        box->append(*row);
        return box;
    }

    // The labels start empty and refresh() fills them. The widgets it changes are kept as members,
    // while the box owns them.
    Gtk::Widget* pairStep() {
        auto* box = column();
        title_ = label("", "phone-title");
        body_ = label("", "phone-body");
        box->append(*title_);
        box->append(*body_);
        pairCode_ = Gtk::make_managed<QRView>();
        box->append(*pairCode_);
        noKeyring_ = label(PairingModel::noKeyring, "phone-body");
        box->append(*noKeyring_);
        note_ = label("", "phone-note");
        box->append(*note_);
        auto* row = buttonRow();
        // The row carries both this button and Done, and refresh() shows one of them: Get the app
        // with no connection, Done from the first one on.
        getApp_ = button("Get the app", false, [this] { model_->back(); });
        done_ = button("Done", true, [this] { close_(); });
        row->append(*getApp_);
        row->append(*done_);
        // An empty box that takes the row's spare width and so pushes Unpair to the right edge.
        auto* space = Gtk::make_managed<Gtk::Box>();
        space->set_hexpand(true);
        row->append(*space);
        auto* unpair = Gtk::make_managed<Pill>(Pill::Fields{"Unpair", std::nullopt, std::nullopt, PillStyle::quiet()});
        unpair->set_valign(Gtk::Align::CENTER);
        unpair->signal_clicked().connect([this] { model_->unpair(); });
        row->append(*unpair);
        box->append(*row);
        return box;
    }

    void refresh() {
        // Before pairStep() has run none of the page's widgets exist; title_, the first it makes,
        // stands for all of them.
        if (!title_) return;
        const int n = model_->connected.get();
        title_->set_text(PairingModel::pairTitle(n));
        body_->set_text(PairingModel::pairBody(n));
        note_->set_text(PairingModel::pairNote(n));
        getApp_->set_visible(n < 1);
        done_->set_visible(n >= 1);
        const std::string& url = model_->url.get();
        // Hiding the card here leaves its text and modules in place, so when the same url comes
        // back show() only has to make it visible again.
        if (url.empty()) pairCode_->set_visible(false);
        else pairCode_->show(url);
        noKeyring_->set_visible(model_->keyringUnreachable.get());
    }

    std::shared_ptr<PairingModel> model_;
    std::function<void()> close_;
    Gtk::Stack stack_;
    // Null until pairStep() sets them; the widget tree owns the widgets, so these are never
    // deleted here.
    Gtk::Label *title_ = nullptr, *body_ = nullptr, *note_ = nullptr, *noKeyring_ = nullptr;
    Gtk::Button *getApp_ = nullptr, *done_ = nullptr;
    QRView* pairCode_ = nullptr;
    std::vector<sigc::connection> connections_;
};

struct Open {
    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<PairingModel> model;
};

// The slot for the open window, made on first use. A null pointer in it means that no window is
// open.
std::unique_ptr<Open>& current() {
    static std::unique_ptr<Open> open;
    return open;
}

}  // namespace

QRView::QRView() {
    // The white border is part of the drawn area: 176 + 2 × 12 makes a card of 200 points each
    // way.
    set_content_width(codeSide + 2 * margin);
    set_content_height(codeSide + 2 * margin);
    set_halign(Gtk::Align::START);
    set_margin_top(4);
    set_draw_func(sigc::mem_fun(*this, &QRView::draw));
}

void QRView::show(const std::string& text) {
    // The same text keeps its modules and is not encoded again. A text that gave no code has code_
    // empty, so it is tried again at the next call.
    if (text == text_ && code_) {
        set_visible(true);
        return;
    }
    text_ = text;
    code_ = text.empty() ? std::nullopt : PhonePings::qr(text);
    // An empty text is not a failure: it leaves this false, and the view hides.
    cannotDraw_ = !text.empty() && !code_ && !PhonePings::canMakeQR();
    set_visible(code_.has_value() || cannotDraw_);
    queue_draw();
}

void QRView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    if (!code_ && !cannotDraw_) return;
    roundedRectPath(cr, 0, 0, width, height, radius);
    cr->set_source_rgb(1, 1, 1);
    cr->fill();
    if (!code_) {
        auto layout = create_pango_layout(cannotDraw);
        // Pango counts in units of 1/PANGO_SCALE, so a card 200 wide gives the sentence 200 - 24 =
        // 176 points to wrap in.
        layout->set_width((width - 2 * margin) * PANGO_SCALE);
        layout->set_wrap(Pango::WrapMode::WORD);
        layout->set_alignment(Pango::Alignment::CENTER);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        cr->set_source_rgb(0.2, 0.2, 0.2);
        // Centres the text vertically: at a height of 200, a text 60 high starts at 70.
        cr->move_to(margin, (height - h) / 2.0);
        layout->show_in_cairo_context(cr);
        return;
    }
    // Hard edges: each module's sides are rounded to whole device pixels, so neighbours meet.
    cr->set_antialias(Cairo::ANTIALIAS_NONE);
    cr->set_source_rgb(0, 0, 0);
    const int n = code_->modules;
    // Rarely a whole number: with 25 modules it is 7.04 points, so module 1 starts at 12 + 7.04 =
    // 19.04 and module 24 ends at 188.
    const double unit = static_cast<double>(codeSide) / n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code_->at(x, y)) {
                const double x0 = margin + x * unit, y0 = margin + y * unit;
                cr->rectangle(x0, y0, unit, unit);
            }
    cr->fill();
}

// Installing the styles here gives the view the same look outside the window. The widget is
// managed, so the container that takes it owns it. The close function must not be empty, as the
// buttons call it unchecked.
Gtk::Widget* makePhoneGetView(std::shared_ptr<PairingModel> model, std::function<void()> close) {
    StyleSheet::install("phone", [] { return styleSheet(); }, {.preferDark = true});
    BarStyle::install();
    return Gtk::make_managed<PhoneGetView>(std::move(model), std::move(close));
}

namespace PhonePairingWindow {

std::string downloadURL(PhoneContext& context) {
    auto bases = ServiceSites::bases(context.settings.config(), ServiceSites::siteKey, context.engine.serviceURLs());
    // An empty address makes the download step's QRView hide.
    if (bases.empty()) return {};
    // Slashes at the end are dropped first, so a base gives the same page with or without them.
    std::string base = bases.front();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/iphone";
}

// Runs inside the window's own signal handlers, where deleting the window would destroy the widget
// that is still emitting. So it hides the window now and destroys it from the main queue. Moving
// the slot out first leaves it null: a second close() returns early, and open() can make a new
// window meanwhile.
void close() {
    auto open = std::move(current());
    if (!open) return;
    open->window->set_visible(false);
    MainQueue::post([held = std::shared_ptr<Open>(std::move(open))] {
        // The window goes before the model, and takes the view with its subscriptions along.
        held->window.reset();
        held->model.reset();
    });
}

void open(PairingModel::Step step, PhoneContext& context) {
    // The window on show keeps its model, so a website changed in the settings is not picked up
    // until the window is closed and opened again.
    if (auto& shown = current()) {
        shown->window->present();
        return;
    }
    auto open = std::make_unique<Open>();
    open->model = std::make_shared<PairingModel>(PhoneLink::shared(), step, downloadURL(context));
    open->window = std::make_unique<Gtk::Window>();
    auto& w = *open->window;
    w.set_title(title);
    w.add_css_class("phone-pairing");
    w.set_resizable(false);
    w.set_default_size(width, height);
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    header->set_decoration_layout(":close");
    header->set_show_title_buttons(true);
    // An empty title widget keeps the header bar from drawing the window's title, which stays set
    // for the desktop.
    header->set_title_widget(*Gtk::make_managed<Gtk::Box>());
    w.set_titlebar(*header);
    w.set_child(*makePhoneGetView(open->model, [] { close(); }));
    // The false puts this handler before GTK's default one, and returning true stops there;
    // otherwise GTK would destroy the window while close() still holds it for later.
    w.signal_close_request().connect(
        [] {
            close();
            return true;
        },
        false);
    current() = std::move(open);
    current()->window->present();
}

Gtk::Window* window() { return current() ? current()->window.get() : nullptr; }

std::optional<std::string> shownTitle() {
    auto* w = window();
    // The view is found again as the window's direct child, so wrapping it in another container in
    // open() would make this return none.
    auto* view = w ? dynamic_cast<PhoneGetView*>(w->get_child()) : nullptr;
    if (!view) return std::nullopt;
    return view->shownTitle();
}

}  // namespace PhonePairingWindow
}  // namespace tarvish
