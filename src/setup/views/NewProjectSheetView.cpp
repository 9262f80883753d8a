#include "setup/views/NewProjectSheetView.hpp"

#include <gdkmm/texture.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/aspectframe.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/mediafile.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <filesystem>

#include "core/CardPhotos.hpp"
#include "platform/Paths.hpp"
#include "setup/NewProjectSheet.hpp"
#include "setup/views/CardArt.hpp"
#include "setup/views/SetupStyle.hpp"

namespace tarvish {
namespace {

constexpr int tileWidth = 380, tileHeight = 300, tilePadding = 32;
constexpr int tileBorder = 1;  // the tile's CSS border, inside its 380 × 300
constexpr int formWidth = 620;
constexpr double pictureAspect = 1.6;
constexpr int pictureHeight = 170;  // a grid column's width over the aspect, in the smallest sheet
constexpr int sheetMinWidth = 760, sheetMinHeight = 540;
constexpr int sheetInsetWidth = 120, sheetInsetHeight = 90;
constexpr const char* videoFile = "/video/templates-loop.mp4";

using SetupStyle::label;

Gtk::Button* button(const char* cssClass) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add_css_class(cssClass);
    b->set_focus_on_click(false);
    b->set_cursor("pointer");
    return b;
}

void selected(Gtk::Widget& w, bool on) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(w.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, on, -1);
}

std::string text(const JSONValue& v, std::string_view key) { return v.isObject() ? v.stringAt(key).value_or("") : ""; }

}  // namespace

std::pair<int, int> NewProjectSheetView::sizeFor(int w, int h) {
    return {std::max(w - sheetInsetWidth, sheetMinWidth), std::max(h - sheetInsetHeight, sheetMinHeight)};
}

NewProjectSheetView::NewProjectSheetView(NewProjectContext& context, const std::string& appVersion)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::make_unique<NewProjectSheet>(context, appVersion)) {
    SetupStyle::install();
    add_css_class("newproject");
    set_overflow(Gtk::Overflow::HIDDEN);
    watches_.push_back(model_->layoutChanged.connect([this] { layout(); }));
    watches_.push_back(model_->changed.connect([this] { refresh(); }));
    // A picture that arrives is drawn without any user action.
    watches_.push_back(CardPhotos::shared().changed.connect([this] {
        if (model_->screen() == NewProjectSheet::Screen::grid) layout();
    }));
    layout();
}

NewProjectSheetView::~NewProjectSheetView() {
    for (auto& c : watches_) c.disconnect();
}

void NewProjectSheetView::later(std::function<void()> fn) {
    Glib::signal_idle().connect_once(sigc::track_object(std::move(fn), *this));
}

void NewProjectSheetView::layout() {
    while (auto* child = get_first_child()) remove(*child);
    start_ = nullptr;
    saved_ = problem_ = nullptr;
    firstField_ = nullptr;
    options_.clear();
    extras_.clear();
    append(*topBar());
    append(*header());
    switch (model_->screen()) {
        case NewProjectSheet::Screen::choice: append(*choice()); break;
        case NewProjectSheet::Screen::grid: append(*grid()); break;
        case NewProjectSheet::Screen::form: append(*form()); break;
    }
    refresh();
    // A new form is typed into at once, starting with its first question.
    if (firstField_)
        Glib::signal_idle().connect_once(sigc::track_object([this, field = firstField_] {
            if (field == firstField_) field->grab_focus();
        }, *this));
}

void NewProjectSheetView::refresh() {
    if (start_) start_->set_sensitive(model_->ready());
    if (saved_) saved_->set_text("Saved in " + model_->folderShown());
    if (problem_) {
        problem_->set_text(model_->problem().value_or(""));
        problem_->set_visible(model_->problem().has_value());
    }
    for (const auto& o : options_) {
        auto it = model_->values().find(o.key);
        const bool chosen = it != model_->values().end() && it->second == o.text;
        if (chosen) o.button->add_css_class("chosen");
        else o.button->remove_css_class("chosen");
        selected(*o.button, chosen);
    }
    for (const auto& e : extras_) {
        const bool ticked = model_->ticked().count(e.id) > 0;
        if (ticked) e.button->add_css_class("ticked");
        else e.button->remove_css_class("ticked");
        e.box->set_text(ticked ? "\u2611" : "\u2610");
        selected(*e.button, ticked);
    }
}

Gtk::Widget* NewProjectSheetView::topBar() {
    auto* bar = Gtk::make_managed<Gtk::CenterBox>();
    bar->set_size_request(-1, 52);
    bar->set_margin_start(edge - 10);
    bar->set_margin_end(16);
    auto* crumbs = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    const char* steps[] = {"Type", "Details", "Build it"};
    for (int i = 0; i < 3; ++i) {
        if (i) crumbs->append(*label("\u00b7", "newproject-crumb-dot"));
        auto* crumb = label(steps[i], "newproject-crumb");
        const int current = model_->currentStep();
        crumb->add_css_class(i == current ? "current" : i < current ? "before" : "after");
        selected(*crumb, i == current);
        crumbs->append(*crumb);
    }
    crumbs->set_valign(Gtk::Align::CENTER);
    bar->set_center_widget(*crumbs);
    if (model_->screen() != NewProjectSheet::Screen::choice) {
        auto* back = button("newproject-back");
        back->set_label("\u2039 Back");
        back->set_valign(Gtk::Align::CENTER);
        back->signal_clicked().connect([this] { later([this] { model_->goBack(); }); });
        bar->set_start_widget(*back);
    }
    auto* close = button("newproject-close");
    close->set_label("\u2715");
    close->set_tooltip_text("Close");
    gtk_accessible_update_property(GTK_ACCESSIBLE(close->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Close", -1);
    close->set_valign(Gtk::Align::CENTER);
    close->signal_clicked().connect([this] { later([this] { model_->close(); }); });
    bar->set_end_widget(*close);
    return bar;
}

Gtk::Widget* NewProjectSheetView::header() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_margin_start(edge);
    box->set_margin_end(edge);
    box->set_margin_top(12);
    box->set_margin_bottom(28);
    box->append(*label(model_->title(), "newproject-title"));
    box->append(*label(model_->subtitle(), "newproject-subtitle", true));
    return box;
}

Gtk::Widget* NewProjectSheetView::choice() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
    row->set_margin_start(edge);
    row->set_margin_end(edge);
    struct Tile {
        const char* title;
        const char* text;
        const char* symbol;
        bool strong;
        std::string video;
        std::function<void()> act;
    };
    std::string video = Paths::resources() + videoFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(video, ec)) video.clear();
    const Tile tiles[] = {
        {"Blank project", "An empty folder with Claude ready. Say what you want to make.", "\u229e", false, "",
         [this] { model_->chooseBlank(); }},
        {"Start from a template", "A website, a shop or an app. Answer a few questions and Claude builds it.", "\u25a6", true,
         video, [this] { model_->chooseTemplates(); }},
    };
    for (const auto& tile : tiles) {
        auto* b = button("newproject-tile");
        if (tile.strong) b->add_css_class("strong");
        b->set_size_request(tileWidth, tileHeight);
        b->set_valign(Gtk::Align::START);  // 300 high, however tall the sheet is
        auto* stack = Gtk::make_managed<Gtk::Overlay>();
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->set_margin(tilePadding);
        if (tile.video.empty()) column->append(*label(tile.symbol, "newproject-tile-symbol"));
        auto* space = Gtk::make_managed<Gtk::Box>();
        space->set_vexpand(true);
        column->append(*space);
        column->append(*label(tile.title, "newproject-tile-title"));
        // Wrapped at the tile's inner width, whatever width it is measured at: narrower, its
        // lines would make the tile taller than 300; unwrapped, wider than 380.
        auto* description = label(tile.text, "newproject-tile-text", true);
        description->set_size_request(tileWidth - 2 * (tilePadding + tileBorder), -1);
        description->set_max_width_chars(1);
        column->append(*description);
        if (!tile.video.empty()) {
            b->add_css_class("video");
            // The loop plays muted behind the texts, under a darkening shade; it takes no clicks.
            auto media = Gtk::MediaFile::create_for_filename(tile.video);
            media->set_muted(true);
            media->set_loop(true);
            // Drawn as a picture that covers the tile; only the texts count for the tile's
            // size, never the video's own.
            auto* player = Gtk::make_managed<Gtk::Picture>();
            player->set_paintable(media);
            player->set_content_fit(Gtk::ContentFit::COVER);
            player->set_can_shrink(true);
            player->set_can_target(false);
            media->play();
            stack->set_child(*Gtk::make_managed<Gtk::Box>());
            stack->add_overlay(*player);
            auto* shade = Gtk::make_managed<Gtk::Box>();
            shade->add_css_class("newproject-tile-shade");
            shade->set_can_target(false);
            stack->add_overlay(*shade);
            stack->add_overlay(*column);
            stack->set_measure_overlay(*column, true);
        } else {
            stack->set_child(*column);
        }
        b->set_child(*stack);
        b->signal_clicked().connect([this, act = tile.act] { later(act); });
        row->append(*b);
    }
    return row;
}

Gtk::Widget* NewProjectSheetView::grid() {
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    auto* g = Gtk::make_managed<Gtk::Grid>();
    g->set_column_spacing(18);
    g->set_row_spacing(22);
    g->set_column_homogeneous(true);
    g->set_margin_start(edge);
    g->set_margin_end(edge);
    g->set_margin_bottom(40);
    const auto& cards = model_->cards();
    for (size_t i = 0; i < cards.size(); ++i) {
        const auto& card = cards[i];
        auto* b = button("newproject-card");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        auto* frame = Gtk::make_managed<Gtk::AspectFrame>(0.5, 0.5, static_cast<float>(pictureAspect), false);
        Glib::RefPtr<Gdk::Texture> photoTexture;
        if (auto photo = CardPhotos::shared().image(text(card, "id"), text(card, "image_sha256"))) {
            auto bytes = Glib::Bytes::create(photo->bytes.data(), photo->bytes.size());
            try {
                photoTexture = Gdk::Texture::create_from_bytes(bytes);
            } catch (const Glib::Error&) {
                // A picture the desktop cannot decode is drawn instead, as a missing one is.
            }
        }
        if (photoTexture) {
            auto* picture = Gtk::make_managed<Gtk::Picture>();
            picture->add_css_class("newproject-picture");
            picture->set_content_fit(Gtk::ContentFit::COVER);
            picture->set_overflow(Gtk::Overflow::HIDDEN);
            picture->set_paintable(photoTexture);
            frame->set_child(*picture);
        } else {
            // No picture of its own yet: a drawing of what the template makes.
            auto* drawn = Gtk::make_managed<Gtk::DrawingArea>();
            drawn->add_css_class("newproject-picture");
            drawn->set_overflow(Gtk::Overflow::HIDDEN);
            drawn->set_draw_func([id = text(card, "id")](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                CardArt::draw(cr, w, h, id);
            });
            frame->set_child(*drawn);
        }
        // An empty picture has no height of its own: the frame asks for the card's.
        frame->set_size_request(-1, pictureHeight);
        frame->set_hexpand(true);
        column->append(*frame);
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        texts->set_margin_start(2);
        texts->set_margin_end(2);
        texts->append(*label(text(card, "title"), "newproject-card-title"));
        auto* sub = label(text(card, "sub"), "newproject-card-sub", true);
        sub->set_lines(2);
        sub->set_max_width_chars(40);
        sub->set_hexpand(true);
        sub->set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(*sub);
        auto* meta = label(NewProjectSheet::meta(card), "newproject-card-meta");
        meta->set_margin_top(2);
        texts->append(*meta);
        column->append(*texts);
        b->set_child(*column);
        b->signal_clicked().connect([this, i] { later([this, i] { model_->pick(i); }); });
        g->attach(*b, static_cast<int>(i % 3), static_cast<int>(i / 3));
    }
    scroll->set_child(*g);
    return scroll;
}

Gtk::Widget* NewProjectSheetView::field(const JSONValue& f) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    const std::string key = text(f, "key"), type = text(f, "type");
    auto* labelRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    labelRow->append(*label(text(f, "label"), "newproject-label"));
    if (f.boolAt("required") != std::optional<bool>(true) && type != "yes-no-help")
        labelRow->append(*label("Optional", "newproject-optional"));
    box->append(*labelRow);
    if (!text(f, "hint").empty()) box->append(*label(text(f, "hint"), "newproject-hint", true));
    auto current = [this](const std::string& k) {
        auto it = model_->values().find(k);
        return it == model_->values().end() ? std::string() : it->second;
    };
    if (type == "textarea") {
        auto* frame = Gtk::make_managed<Gtk::ScrolledWindow>();
        frame->add_css_class("newproject-area");
        frame->set_size_request(-1, 96);
        auto* area = Gtk::make_managed<Gtk::TextView>();
        area->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        area->get_buffer()->set_text(current(key));
        area->get_buffer()->signal_changed().connect(
            [this, key, area] { model_->setValue(key, area->get_buffer()->get_text()); });
        frame->set_child(*area);
        box->append(*frame);
    } else if (type == "url-list") {
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        for (size_t i = 0; i < model_->links().size(); ++i) {
            auto* entry = Gtk::make_managed<Gtk::Entry>();
            entry->add_css_class("newproject-field");
            entry->set_placeholder_text("https://");
            entry->set_text(model_->links()[i]);
            entry->signal_changed().connect([this, i, entry] { model_->setLink(i, entry->get_text()); });
            list->append(*entry);
        }
        if (model_->links().size() < NewProjectSheet::maxLinks(f)) {
            auto* add = button("newproject-add-link");
            add->set_label("+ Add another");
            add->set_halign(Gtk::Align::START);
            add->signal_clicked().connect([this] { later([this] { model_->addLink(); }); });
            list->append(*add);
        }
        box->append(*list);
    } else if (type == "yes-no-help") {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto options = f["options"];
        if (options && options->arrayItems())
            for (const auto& o : *options->arrayItems()) {
                auto optionText = o.string();
                if (!optionText) continue;
                auto* b = button("newproject-option");
                b->set_label(*optionText);
                b->signal_clicked().connect([this, key, value = *optionText] { later([this, key, value] { model_->setValue(key, value); }); });
                options_.push_back({b, key, *optionText});
                row->append(*b);
            }
        box->append(*row);
    } else {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->add_css_class("newproject-field");
        entry->set_placeholder_text(text(f, "placeholder"));
        entry->set_text(current(key));
        entry->signal_changed().connect([this, key, entry] { model_->setValue(key, entry->get_text()); });
        if (!firstField_) firstField_ = entry;
        box->append(*entry);
    }
    return box;
}

Gtk::Widget* NewProjectSheetView::form() {
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    page->set_vexpand(true);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
    column->set_margin_start(edge);
    column->set_margin_end(edge);
    column->set_margin_bottom(28);
    column->set_halign(Gtk::Align::START);
    column->set_size_request(formWidth, -1);
    for (const auto& f : model_->fields())
        if (model_->shown(f)) column->append(*field(f));
    auto extras = model_->extras();
    if (!extras.empty()) {
        auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        block->append(*label("Add to your project", "newproject-extras-title"));
        for (const auto& extra : extras) {
            auto* b = button("newproject-extra");
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            auto* mark = label("\u2610", "newproject-extra-box");
            mark->set_valign(Gtk::Align::START);
            row->append(*mark);
            auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
            lines->append(*label(text(extra, "title"), "newproject-extra-title"));
            auto tools = extra["tools"];
            if (tools && tools->arrayItems())
                for (const auto& t : *tools->arrayItems()) lines->append(*label(text(t, "does"), "newproject-extra-does"));
            row->append(*lines);
            b->set_child(*row);
            const std::string id = text(extra, "id");
            b->signal_clicked().connect([this, id] { later([this, id] { model_->toggleExtra(id); }); });
            extras_.push_back({b, mark, id});
            block->append(*b);
        }
        column->append(*block);
    }
    scroll->set_child(*column);
    page->append(*scroll);
    auto* rule = Gtk::make_managed<Gtk::Box>();
    rule->add_css_class("newproject-rule");
    page->append(*rule);
    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 20);
    bottom->set_margin_start(edge);
    bottom->set_margin_end(edge);
    bottom->set_margin_top(16);
    bottom->set_margin_bottom(16);
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    lines->set_hexpand(true);
    lines->set_valign(Gtk::Align::CENTER);
    saved_ = label("", "newproject-saved");
    saved_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    lines->append(*saved_);
    problem_ = label("", "newproject-problem", true);
    lines->append(*problem_);
    bottom->append(*lines);
    start_ = button("newproject-start");
    start_->set_label("Start building");
    start_->set_valign(Gtk::Align::CENTER);
    start_->signal_clicked().connect([this] { later([this] { model_->build(); }); });
    bottom->append(*start_);
    page->append(*bottom);
    return page;
}

}  // namespace tarvish
