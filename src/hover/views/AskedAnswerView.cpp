/*
 * Draws one asked answer, either as the card over the terminal or as a bubble in the chat,
 * entirely in the constructor: nothing is updated later, so a changed answer needs a new view.
 * Both forms share the coloured box, the body (a spinner, the text or the text in a scroller), the
 * key field after a key failure and the chips after a success; the bubble form adds a caption
 * above. Clicks leave through `act` and `leave`, while the key field runs the retry that Asker
 * holds under the answer's id. Text is styled with Pango attributes, so an answer is not read as
 * markup.
 */
#include "hover/views/AskedAnswerView.hpp"

#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "kit/Palette.hpp"
#include "transcript/ChatMarkdown.hpp"
#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/views/GuestKeyField.hpp"
#include "hover/views/HoverStyle.hpp"
#include "hover/views/HoverWidgets.hpp"
#include "platform/Text.hpp"
#include "platform/TextSize.hpp"
#include "platform/views/Colour.hpp"
#include "room/Asker.hpp"

namespace tarvish {

namespace {

// Text colour of a failed answer, in place of white.
constexpr const char* failedText = "#FFD9CC";

// Pango counts in bytes of UTF-8, not characters: in "é b" the b starts at 3. The defaults cover
// the whole text. The list takes ownership of `attr`, so the caller must not free or reuse it.
void addAttr(PangoAttrList* list, PangoAttribute* attr, std::size_t start = 0,
             std::size_t end = PANGO_ATTR_INDEX_TO_TEXT_END) {
    attr->start_index = static_cast<guint>(start);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attr);
}

// Pango wants 16-bit channels, so 0.5 becomes 32767. Opacity is an attribute of its own and is
// added only below 1.
void colourAttr(PangoAttrList* list, const std::string& hex, double alpha = 1) {
    GdkRGBA c = rgba(hex);
    addAttr(list, pango_attr_foreground_new(static_cast<guint16>(c.red * 65535), static_cast<guint16>(c.green * 65535),
                                            static_cast<guint16>(c.blue * 65535)));
    if (alpha < 1) addAttr(list, pango_attr_foreground_alpha_new(static_cast<guint16>(alpha * 65535)));
}

Gtk::Label* styled(const std::string& text, double size, int weight, const std::string& hex, double alpha = 1) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_text(text);
    l->set_xalign(0);
    PangoAttrList* list = pango_attr_list_new();
    addAttr(list, pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    addAttr(list, pango_attr_weight_new(static_cast<PangoWeight>(weight)));
    colourAttr(list, hex, alpha);
    // The label takes its own reference to the list, so the local one is released right after.
    gtk_label_set_attributes(l->gobj(), list);
    pango_attr_list_unref(list);
    return l;
}

// The answer with inline Markdown, as attributes over the shown text (never markup). On the
// card it asks for no width of its own: it wraps to the card's.
Gtk::Label* answerText(const AskedAnswer& a, bool card) {
    // The spans are offsets into rendered.text, not into a.answer, so the label has to show
    // exactly that string.
    auto rendered = ChatMarkdown::render(a.answer);
    const double size = TextSize::shared().points.get();
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_text(rendered.text);
    l->set_wrap(true);
    l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    l->set_xalign(0);
    l->set_halign(Gtk::Align::FILL);
    l->set_selectable(true);
    if (card) l->set_max_width_chars(1);
    // In the chat the text can be selected without taking the keyboard from the terminal, and a
    // picture's window, giving the first focusable widget its focus, never selects it whole.
    if (!card) {
        l->set_focusable(false);
        l->set_focus_on_click(false);
    }
    l->add_css_class("answer-text");
    if (a.failed) l->add_css_class("failed");
    PangoAttrList* list = pango_attr_list_new();
    addAttr(list, pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    colourAttr(list, a.failed ? failedText : "#FFFFFF");
    // A fixed line height keeps the lines evenly apart when a span changes the font: at size 13 it
    // is 13 * 1.2 + 2.5 = 18.1.
    addAttr(list, pango_attr_line_height_new_absolute(static_cast<int>((size * 1.2 + 2.5) * PANGO_SCALE)));
    // Each style sets a different attribute, so overlapping spans add up: bold text inside a link
    // is both bold and underlined.
    for (const auto& s : rendered.spans) {
        switch (s.style) {
            case ChatMarkdown::Style::strong: addAttr(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD), s.start, s.end); break;
            case ChatMarkdown::Style::emphasis: addAttr(list, pango_attr_style_new(PANGO_STYLE_ITALIC), s.start, s.end); break;
            case ChatMarkdown::Style::code: addAttr(list, pango_attr_family_new("Monospace"), s.start, s.end); break;
            case ChatMarkdown::Style::strike: addAttr(list, pango_attr_strikethrough_new(true), s.start, s.end); break;
            case ChatMarkdown::Style::link: addAttr(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s.start, s.end); break;
        }
    }
    gtk_label_set_attributes(l->gobj(), list);
    pango_attr_list_unref(list);
    return l;
}

// Calls a script function by name. A result without a value arrives as the text "undefined" and is
// turned into an empty string, so callers need to test only for empty.
std::string script(const char* name, std::initializer_list<CoreEngine::Arg> args) {
    std::string out = appEngine().string(name, args);
    return out == "undefined" ? std::string() : out;
}

// The name the caption and the label give a guest: a Claude guest's model id, else its name.
std::string shownName(const std::string& who) { return Guest::provider(who) == "claude" ? who : Guest::name(who); }

// Tries the label meant for the card, then the caption without its last part, then the guest's
// bare name. An answer without a question passes an empty string.
std::string labelOf(const AskedAnswer& a) {
    std::string l = script("hoverLabel", {shownName(a.who), a.mode, a.job, a.question.value_or("")});
    if (l.empty()) l = script("bubbleCaption", {shownName(a.who), a.mode, a.job, std::string()});
    return l.empty() ? Guest::name(a.who) : l;
}

Gtk::Button* chip(const std::string& label, const char* icon, const std::string& fill, std::function<void()> pressed) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add_css_class("answer-chip");
    b->set_focus_on_click(false);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    row->append(*image);
    row->append(*Gtk::make_managed<Gtk::Label>(label));
    b->set_child(*row);
    b->set_valign(Gtk::Align::CENTER);
    // The capsule in the guest's chip colour.
    auto provider = Gtk::CssProvider::create();
    // The colour comes from the guest, so it cannot stand in the shared stylesheet. A provider
    // added to one widget's context styles that widget alone, and the priority one above the
    // application's lets it win over the shared rules.
    provider->load_from_data("button { background-color: " + css(fill) + "; }");
    b->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    b->signal_clicked().connect(std::move(pressed));
    return b;
}

}  // namespace

// The limit is inclusive: an answer of exactly scrollFrom already scrolls.
bool AskedAnswerView::scrolls(const std::string& answer) { return Text::count(answer) >= scrollFrom; }

// `canSend` matters only on the card and `leave` only in the bubble form. Either callback may be
// empty: without `act` the buttons do nothing, without `leave` there is no link.
AskedAnswerView::AskedAnswerView(const AskedAnswer& a, bool card, bool canSend, std::function<void()> leave,
                                 std::function<void(AnswerAction)> act)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4) {
    HoverStyle::install();
    const auto colours = Guest::colours(a.who);
    auto info = Guest::info(Guest::provider(a.who));
    const std::string dotHex = info ? info->dot : "#E8C547";
    // Makes a click handler for one action. It holds its own copy of `act`, since the
    // constructor's parameter is gone by the time of a click.
    auto raise = [act](AnswerAction x) {
        return [act, x] {
            if (act) act(x);
        };
    };

    auto* bubble = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    bubble->add_css_class(card ? "answer-card" : "answer-bubble");
    {
        auto provider = Gtk::CssProvider::create();
        // CSS lists the corners clockwise from the top left, so the bubble's tight 4px corner is
        // the bottom right one, on the side it is aligned to. The 15px side padding is counted
        // again in the key field's width below.
        provider->load_from_data("box { background-color: " + css(colours.fill) + "; border-radius: " +
                                 std::string(card ? "12px" : "18px 18px 4px 18px") + "; padding: 11px 15px; }");
        bubble->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    if (card) {
        // A size request is only a minimum. The card stays this wide because its long texts ask
        // for almost no width of their own.
        bubble->set_size_request(cardWidth, -1);
        auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        head->append(*HoverWidgets::dot(dotHex, 7));
        auto* label = styled(labelOf(a), 11.5, PANGO_WEIGHT_SEMIBOLD, colours.label);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        // A natural width of one character plus hexpand: the label takes the room left beside the
        // close button and is cut there, instead of widening the card.
        label->set_max_width_chars(1);
        label->set_hexpand(true);
        head->append(*label);
        auto* close = HoverWidgets::iconButton("tarvish-xmark-symbolic", 20, 20, "Close", "answer-close");
        close->signal_clicked().connect(raise(AnswerAction::close));
        head->append(*close);
        bubble->append(*head);
        if (!a.about.empty()) {
            auto* about = styled("About " + a.about, 11, PANGO_WEIGHT_NORMAL, colours.label, 0.75);
            about->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            about->set_single_line_mode(true);
            about->set_max_width_chars(1);
            about->set_hexpand(true);
            bubble->append(*about);
        }
    } else {
        bubble->append(*styled(Guest::name(a.who), 11.5, PANGO_WEIGHT_BOLD, colours.label));
    }

    // Pending is tested first, so text already in `answer` is not drawn until the answer is
    // complete.
    if (a.pending) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
        row->set_margin_top(2);
        row->set_margin_bottom(2);
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_size_request(14, 14);
        spinner->start();
        row->append(*spinner);
        auto* asking = styled("Asking " + Guest::name(a.who) + "\u2026", 12.5, PANGO_WEIGHT_NORMAL, "#FFFFFF");
        row->append(*asking);
        bubble->append(*row);
    } else if (card && scrolls(a.answer)) {
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        // Without horizontal scrolling the text has to wrap to the card's width.
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        // The scroll bar gets a strip of its own instead of lying over the ends of the lines.
        scroll->set_overlay_scrolling(false);
        // Long answers get a view 220 high whatever their length; a bubble in the chat shows its
        // text in full.
        scroll->set_size_request(-1, 220);
        scroll->set_child(*answerText(a, card));
        bubble->append(*scroll);
    } else {
        bubble->append(*answerText(a, card));
    }

    const std::string provider = Guest::provider(a.who);
    // Only a failure over the key offers the field, and not for Claude, which takes no key here.
    // Other failures show just their text.
    if (a.failed && (a.problem == "key" || a.problem == "keychain") && provider != "claude") {
        // Keeps the answer's id, not the answer or the view, and looks the retry up when the field
        // reports back. If there is none by then, nothing happens.
        auto* field = Gtk::make_managed<GuestKeyField>(provider, std::nullopt, [id = a.id] {
            auto& retries = Asker::retries();
            if (auto it = retries.find(id); it != retries.end() && it->second) {
                // Copied before the call: running it may change the table, and erasing the entry
                // would destroy the function while it runs.
                auto retry = it->second;
                retry();
            }
        });
        // At most 360, and never wider than the card's inside, which is its width less 15px of
        // padding on each side.
        field->set_size_request(std::min(360, cardWidth - 30), -1);
        field->set_halign(Gtk::Align::START);
        bubble->append(*field);
    }
    // Only a finished, successful answer has something to copy, share, send or reply to.
    if (!a.pending && !a.failed) {
        auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        chips->set_margin_top(2);
        if (card) {
            chips->append(*chip("Copy", "tarvish-doc.on.doc-symbolic", colours.chip, raise(AnswerAction::copy)));
            chips->append(*chip("Share", "tarvish-square.and.arrow.up-symbolic", colours.chip, raise(AnswerAction::share)));
            if (canSend)
                chips->append(*chip("Send to Claude", "tarvish-arrow.turn.down.right-symbolic", colours.chip, raise(AnswerAction::send)));
        } else {
            chips->append(*chip("Reply", "tarvish-reply-symbolic", colours.chip, raise(AnswerAction::reply)));
        }
        bubble->append(*chips);
    }

    if (card) {
        // The card has no caption, so the coloured box is the view's only child.
        append(*bubble);
        return;
    }
    // The bubble form: its caption over it, both against the trailing edge.
    set_halign(Gtk::Align::END);
    auto* caption = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    caption->set_halign(Gtk::Align::END);
    caption->set_margin_end(4);
    caption->append(*HoverWidgets::dot(dotHex, 6));
    // Unlike the card's label, this passes what the answer is about. The words stand outside the
    // coloured box, hence the dim palette colour instead of the guest's.
    auto* words = styled(script("bubbleCaption", {shownName(a.who), a.mode, a.job, a.about}), 11, PANGO_WEIGHT_NORMAL, Palette::dim);
    words->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    caption->append(*words);
    if (leave) {
        caption->append(*styled("\u00b7", 11, PANGO_WEIGHT_NORMAL, Palette::dim));
        auto* link = Gtk::make_managed<Gtk::Button>();
        link->set_has_frame(false);
        link->add_css_class("answer-leave");
        auto* text = styled("Leave", 11, PANGO_WEIGHT_MEDIUM, Palette::dim);
        // Setting attributes replaces the label's whole list, so the underline goes into a copy
        // that keeps the size, weight and colour from styled(). The copy is this code's to
        // release.
        PangoAttrList* list = pango_attr_list_copy(gtk_label_get_attributes(text->gobj()));
        addAttr(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        gtk_label_set_attributes(text->gobj(), list);
        pango_attr_list_unref(list);
        link->set_child(*text);
        link->set_tooltip_text(Guest::name(a.who) + " leaves the chat");
        link->signal_clicked().connect(leave);
        caption->append(*link);
    }
    append(*caption);
    // Keeps a short bubble at its own width against the edge; by default it would stretch to the
    // width of a longer caption.
    bubble->set_halign(Gtk::Align::END);
    append(*bubble);
}

}  // namespace tarvish
