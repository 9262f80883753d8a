#include "sessions/views/TarvishTerminalView.hpp"

#include <giomm/file.h>
#include <gtkmm/dialog.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <cmath>
#include <exception>
#include <string>

#include "platform/Guarded.hpp"
#include "platform/Log.hpp"
#include "platform/TextSize.hpp"
#include "platform/views/Colour.hpp"

// A VteTerminal that reports its grid after every allocation: VTE 0.70 has no signal for a
// changed grid, and the grid follows the allocation.
struct TvTerminal {
    VteTerminal parent;
};
struct TvTerminalClass {
    VteTerminalClass parent_class;
};

G_DEFINE_TYPE(TvTerminal, tv_terminal, VTE_TYPE_TERMINAL)

namespace {

constexpr const char* viewKey = "tarvish-view";

void tvTerminalSizeAllocate(GtkWidget* widget, int width, int height, int baseline) {
    GTK_WIDGET_CLASS(tv_terminal_parent_class)->size_allocate(widget, width, height, baseline);
    tarvish::guarded("terminal resize", [widget] {
        auto* view = static_cast<tarvish::TarvishTerminalView*>(g_object_get_data(G_OBJECT(widget), viewKey));
        if (view) view->gridMaybeChanged();
    });
}

}  // namespace

static void tv_terminal_class_init(TvTerminalClass* klass) { GTK_WIDGET_CLASS(klass)->size_allocate = tvTerminalSizeAllocate; }
static void tv_terminal_init(TvTerminal*) {}

namespace tarvish {

TarvishTerminalView::TarvishTerminalView() {
    auto& model = terminal()->model();
    GtkWidget* widget = GTK_WIDGET(g_object_new(tv_terminal_get_type(), nullptr));
    vte_ = VTE_TERMINAL(widget);
    g_object_set_data(G_OBJECT(widget), viewKey, this);
    gtk_overlay_set_child(gobj(), widget);
    gtk_widget_set_hexpand(widget, true);
    gtk_widget_set_vexpand(widget, true);
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("tarvish-terminal");

    // Room left of the first column, so that the highlight of a prompt at column 0 (which
    // starts 6 pixels before its first cell) shows its left bar.
    {
        static GtkCssProvider* padding = [] {
            GtkCssProvider* p = gtk_css_provider_new();
            const std::string rule = "vte-terminal { padding-left: " + std::to_string(leadingPadding) + "px; }";
            gtk_css_provider_load_from_data(p, rule.c_str(), -1);
            return p;
        }();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(padding),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    vte_terminal_set_scrollback_lines(vte_, scrollbackLines);
    // Without a pty VTE cannot ask the terminal what Backspace sends; the pty is set to DEL.
    vte_terminal_set_backspace_binding(vte_, VTE_ERASE_ASCII_DELETE);
    vte_terminal_set_delete_binding(vte_, VTE_ERASE_DELETE_SEQUENCE);
    vte_terminal_set_mouse_autohide(vte_, true);
    vte_terminal_set_size(vte_, model.cols(), model.rows());
    GdkRGBA fg = rgba(foreground), bg = rgba(background);
    vte_terminal_set_colors(vte_, &fg, &bg, nullptr, 0);
    vte_terminal_set_color_cursor(vte_, &fg);
    vte_terminal_set_color_cursor_foreground(vte_, &bg);
    textSizeConnection_ = TextSize::shared().points.subscribe([this](const double& points) { applyFont(points); });

    terminal()->setDisplay(this);
    drawnConnection_ = terminal()->drawn.connect([this](std::string_view bytes) {
        vte_terminal_feed(vte_, bytes.data(), static_cast<gssize>(bytes.size()));
    });
    if (GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(vte_)))
        g_signal_connect(adj, "value-changed", G_CALLBACK(+[](GtkAdjustment*, gpointer self) {
                             guarded("terminal scroll", [&] { static_cast<TarvishTerminalView*>(self)->scrolled(); });
                         }),
                         this);
    // VTE parses what it is fed when its turn on the main loop comes, then says what changed:
    // reading the pty keeps pace with that, and the layers over the text follow it then (once
    // per change on screen, not once per piece fed, which would draw frames nothing asked for).
    g_signal_connect(widget, "contents-changed", G_CALLBACK(+[](VteTerminal*, gpointer data) {
                         guarded("terminal drawn", [&] { static_cast<TarvishTerminalView*>(data)->contentsChanged(); });
                     }),
                     this);
    g_signal_connect(widget, "commit", G_CALLBACK(+[](VteTerminal*, const char* text, guint size, gpointer self) {
                         guarded("terminal typing",
                                 [&] { static_cast<TarvishTerminalView*>(self)->onCommit(text, size); });
                     }),
                     this);

    // A click into the terminal makes its session the active one (the session decides), then
    // goes to the select-and-ask layer, which may take it: VTE then never sees it.
    auto click = Gtk::GestureClick::create();
    click->set_button(0);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this, gesture = click.get()](int clicks, double x, double y) {
        if (!gtk_widget_has_focus(GTK_WIDGET(vte_))) gtk_widget_grab_focus(GTK_WIDGET(vte_));
        if (onFocus) onFocus();
        if (hover_.takeClick && hover_.takeClick(x, y, clicks)) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    add_controller(click);

    // VTE has no copy and paste keys of its own (it would send ^C and ^V): Ctrl+Shift+C, V
    // and A are taken before VTE sees them.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                                 Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
            if (mods != (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK)) return false;
            switch (gdk_keyval_to_lower(keyval)) {
                case GDK_KEY_c: copySelection(); return true;
                case GDK_KEY_v: pasteClipboard(); return true;
                case GDK_KEY_a: selectAll(); return true;
                default: return false;
            }
        },
        false);
    add_controller(keys);
}

TarvishTerminalView::~TarvishTerminalView() {
    if (GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(vte_)))
        g_signal_handlers_disconnect_by_data(adj, this);
    drawnConnection_.disconnect();
    textSizeConnection_.disconnect();
    terminal()->setDisplay(nullptr);
    g_object_set_data(G_OBJECT(vte_), viewKey, nullptr);
    g_signal_handlers_disconnect_by_data(vte_, this);
}

void TarvishTerminalView::onCommit(const char* text, unsigned size) {
    if (text && size) send(std::string_view(text, size));
}

void TarvishTerminalView::applyFont(double points) {
    PangoFontDescription* desc = pango_font_description_from_string("Monospace");
    // The text size is in logical pixels, like every size of the application.
    pango_font_description_set_absolute_size(desc, points * PANGO_SCALE);
    vte_terminal_set_font(vte_, desc);
    pango_font_description_free(desc);
}

void TarvishTerminalView::gridMaybeChanged() {
    int cols = static_cast<int>(vte_terminal_get_column_count(vte_));
    int rows = static_cast<int>(vte_terminal_get_row_count(vte_));
    terminal()->resize(rows, cols);
    // A selection made on another grid no longer lies over the same text.
    if ((rows != gridRows_ || cols != gridCols_) && hover_.clear) hover_.clear();
    gridRows_ = rows;
    gridCols_ = cols;
}

void TarvishTerminalView::contentsChanged() {
    terminal()->displayCaughtUp();
    refreshBubbles();
    if (hover_.relayout) hover_.relayout();
}

void TarvishTerminalView::scrolled() {
    if (refreshBubbleLayer_) refreshBubbleLayer_();
    else if (bubbleLayer_) bubbleLayer_->queue_draw();
    if (hover_.relayout) hover_.relayout();
}

void TarvishTerminalView::setBubbleLayer(Gtk::Widget* layer, std::function<void()> refresh) {
    if (bubbleLayer_) remove_overlay(*bubbleLayer_);
    bubbleLayer_ = layer;
    refreshBubbleLayer_ = layer ? std::move(refresh) : nullptr;
    if (!layer) return;
    layer->set_can_target(false);
    add_overlay(*layer);
    raiseOverlays();
}

std::optional<SessionTerminal::LockedSelection> TarvishTerminalView::lockedSelection() const {
    return hover_.locked ? hover_.locked() : std::nullopt;
}

void TarvishTerminalView::setHoverLayer(HoverSlot slot) {
    if (hover_.widget) remove_overlay(*hover_.widget);
    hover_ = std::move(slot);
    if (!hover_.widget) return;
    add_overlay(*hover_.widget);
    raiseOverlays();
}

void TarvishTerminalView::raiseOverlays() {
    // The last child is drawn on top.
    if (hover_.widget && get_last_child() != hover_.widget)
        gtk_widget_insert_before(hover_.widget->gobj(), GTK_WIDGET(gobj()), nullptr);
}

void TarvishTerminalView::refreshBubbles() {
    if (!bubbleLayer_) return;
    if (get_last_child() != bubbleLayer_) gtk_widget_insert_before(bubbleLayer_->gobj(), GTK_WIDGET(gobj()), nullptr);
    if (refreshBubbleLayer_) refreshBubbleLayer_();
    else bubbleLayer_->queue_draw();
    raiseOverlays();
}

std::pair<double, double> TarvishTerminalView::gridOrigin() const {
    GtkBorder padding{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_padding(gtk_widget_get_style_context(GTK_WIDGET(vte_)), &padding);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {padding.left, padding.top};
}

bool TarvishTerminalView::inWindow() const { return const_cast<TarvishTerminalView*>(this)->get_root() != nullptr; }

void TarvishTerminalView::focus() { gtk_widget_grab_focus(GTK_WIDGET(vte_)); }

void TarvishTerminalView::chooseFiles(const FileChoice& choice, std::function<void(std::vector<std::string>)> done) {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) return;
    // Opening files only: the chooser offers no folders to pick.
    auto chooser = Gtk::FileChooserNative::create(choice.message, *window, Gtk::FileChooser::Action::OPEN,
                                                  choice.button, "Cancel");
    chooser->set_modal(true);
    chooser->set_select_multiple(choice.multiple);
    if (!choice.folder.empty()) {
        try {
            chooser->set_current_folder(Gio::File::create_for_path(choice.folder));
        } catch (const Glib::Error& e) {
            systemLog("file chooser: cannot start in " + choice.folder + ": " + e.what());
        }
    }
    // The chooser keeps itself alive until it answers; the answer reaches `done` only when the
    // user confirms, with the local paths in the chooser's order.
    auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([keep, done = std::move(done)](int response) {
        auto native = std::move(*keep);
        if (!native || response != Gtk::ResponseType::ACCEPT) return;
        // Read through the C interface: the list's items are GFiles that need no C++ wrapper.
        std::vector<std::string> paths;
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native->gobj()));
        for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
            auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
            if (char* path = file ? g_file_get_path(file) : nullptr) {
                paths.emplace_back(path);
                g_free(path);
            }
            if (file) g_object_unref(file);
        }
        if (files) g_object_unref(files);
        if (!paths.empty() && done) done(std::move(paths));
    });
    chooser->show();
}

int TarvishTerminalView::scrolledBack() const {
    GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(vte_));
    if (!adj) return 0;
    double back = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - gtk_adjustment_get_value(adj);
    return back > 0 ? static_cast<int>(std::lround(back)) : 0;
}

void TarvishTerminalView::copySelection() {
    if (vte_terminal_get_has_selection(vte_)) vte_terminal_copy_clipboard_format(vte_, VTE_FORMAT_TEXT);
}

void TarvishTerminalView::pasteClipboard() { vte_terminal_paste_clipboard(vte_); }

void TarvishTerminalView::selectAll() { vte_terminal_select_all(vte_); }

bool TarvishTerminalView::hasSelection() const { return vte_terminal_get_has_selection(vte_); }

int TarvishTerminalView::cellWidth() const { return static_cast<int>(vte_terminal_get_char_width(vte_)); }

int TarvishTerminalView::cellHeight() const { return static_cast<int>(vte_terminal_get_char_height(vte_)); }

}  // namespace tarvish
