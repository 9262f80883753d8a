/*
 * Draws two stills from built-in sample data: a chat beside the sheet of the shared part, and a
 * question card above its list of files. render puts the sample part into ShareStore::picture and
 * installs the style, then runs the two drawing functions in turn. chatPicture reads that shared
 * value, so it must be set before. Each drawing function builds a widget tree on a page-coloured
 * box and hands it to PictureRenderer, whose result decides whether the mode succeeds.
 */
#include "checks/views/SharePictures.hpp"

#include <gtkmm/scrolledwindow.h>

#include <iostream>

#include "kit/Palette.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/Pill.hpp"
#include "bar/views/QuestionCard.hpp"
#include "platform/ProcessMode.hpp"
#include "transcript/ChatLog.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "core/AppEngine.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"
#include "room/ShareStore.hpp"
#include "room/views/RoomViews.hpp"

namespace tarvish::SharePictures {

namespace {

using Date = std::chrono::system_clock::time_point;

constexpr double start = 1'800'000'000;  // the sample conversation's first second
constexpr int chatWidth = 640;
constexpr int cardWidth = 900, cardHeight = 48;
// Serves both as the margin around the content and as the gap between chat and sheet; the picture
// widths below are computed from it.
constexpr int outer = 24;
constexpr const char* page = "#141518";
constexpr const char* listFill = "#26282E";
constexpr const char* question = "Grok wants to see checkout.ts and the git diff. Share?";
constexpr const char* details = "src/checkout.ts \u2014 71 lines\nthe git diff \u2014 48 lines (left out: .env)";

// Takes seconds since the epoch, so callers add `start` themselves. The cast is needed because a
// floating-point duration does not convert implicitly to a clock with integer ticks.
Date at(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

SharedPart samplePart() {
    SharedPart p;
    p.id = "s1";
    p.by = "claude";
    p.to = "grok";
    p.path = "src/checkout.ts";
    p.from = 10;
    p.to_line = 16;
    p.text =
        "export function total(cart: Cart, code?: string): number {\n"
        "  const subtotal = cart.items.reduce((sum, item) => sum + item.price * item.qty, 0);\n"
        "  const discount = code ? discountFor(code, subtotal) : 0;\n"
        "  // the discount comes off before tax\n"
        "  const taxed = (subtotal - discount) * (1 + TAX_RATE);\n"
        "  return Math.round(taxed * 100) / 100;\n"
        "}";
    p.note = "the discount math, for the review";
    p.at = start + 20;
    p.turn = 0;
    return p;
}

AskedAnswer sampleAnswer() {
    return AskedAnswer::contextAnswer(
        "g1", "grok:grok-4.7", "Order is right: discount before tax. Add a test for a 100% code so `taxed` can't go negative.",
        at(start + 30));
}

void installStyle() {
    BarStyle::install();
    StyleSheet::install("share-pictures", [] {
        return ".share-page { background-color: " + css(page) + "; }\n"
               ".share-card { background-color: " + css(Palette::charcoal) + "; padding: 0 10px; }\n"
               ".share-list { background-color: " + css(listFill) + "; border-radius: 10px;"
               " border: 0.75px solid rgba(255,255,255,0.10); }\n";
    });
}

Gtk::Box* pageBox(Gtk::Orientation orientation, int spacing) {
    auto* box = Gtk::make_managed<Gtk::Box>(orientation, spacing);
    box->add_css_class("share-page");
    return box;
}

// The page: the content padded by 24 points on the page colour.
Gtk::Box* padded(Gtk::Widget& content) {
    auto* outerBox = pageBox(Gtk::Orientation::VERTICAL, 0);
    // The margin lies outside the content's own background, so the page colour of the box around
    // it shows there.
    content.set_margin(outer);
    outerBox->append(content);
    return outerBox;
}

bool chatPicture(const std::string& png) {
    CoreEngine& engine = appEngine();
    const std::vector<ChatItem> items{{"u1", ChatItem::You{"@grok is the checkout total right?"}, at(start)},
                                      {"c1", ChatItem::Claude{"I'll share the function with Grok.", false}, at(start + 10)}};
    // Dereferences ShareStore::picture, which render fills before it calls this function.
    auto merged = ChatLog::merge(items, {sampleAnswer()}, {}, *ShareStore::picture, std::chrono::system_clock::now(),
                                 ChatLog::Wording::of(engine));
    // The overlay is given the model as a plain reference, so options.owner also hands it a share
    // of the ownership; the local pointer ends with this function.
    auto model = std::make_shared<ChatModel>(merged, 2000);
    ChatOverlay::Options options;
    options.still = true;
    options.owner = model;
    // The empty weak pointer means that no session stands behind this chat.
    auto* chat = Gtk::make_managed<ChatOverlay>(*model, std::weak_ptr<Session>(), &engine, options);
    chat->set_size_request(chatWidth, -1);
    // Both columns are aligned to the top, so the shorter one is not stretched to the height of
    // the row.
    chat->set_valign(Gtk::Align::START);
    auto* sheet = Gtk::make_managed<SharedSheet>(*ShareStore::picture, [] {}, true, engine);
    sheet->set_valign(Gtk::Align::START);
    auto* row = pageBox(Gtk::Orientation::HORIZONTAL, outer);
    row->append(*chat);
    row->append(*sheet);
    // 640 + 520 + 3 × 24 + 40 = 1272. The three gaps are the left margin, the space between chat
    // and sheet, and the right margin, which leaves 560 for the sheet.
    return PictureRenderer::renderFitted(padded(*row), chatWidth + 520 + 3 * outer + 40, png);
}

bool questionPicture(const std::string& png) {
    auto* card = Gtk::make_managed<QuestionCard>();
    card->set(question, Mood::open, "Share", std::nullopt, std::nullopt, std::nullopt);
    Pill::Fields seeList;
    seeList.label = "See list";
    seeList.style = PillStyle::quiet();
    card->extras().append(*Gtk::make_managed<Pill>(seeList));
    Pill::Fields cancel;
    cancel.label = "Cancel";
    cancel.style = PillStyle::quiet();
    card->extras().append(*Gtk::make_managed<Pill>(cancel));
    auto* frame = Gtk::make_managed<Gtk::Box>();
    frame->add_css_class("bar");
    frame->add_css_class("share-card");
    frame->set_size_request(cardWidth, cardHeight);
    // Lets the card fill the 900 wide frame instead of staying at its natural width.
    card->set_hexpand(true);
    frame->append(*card);

    auto* list = Gtk::make_managed<DetailsList>(details);
    auto* listBox = Gtk::make_managed<Gtk::Box>();
    listBox->add_css_class("share-list");
    listBox->append(*list);
    // The list keeps its natural width and sits at the right, 90 in from the edge: under the 900
    // wide card its right side is at 810.
    listBox->set_halign(Gtk::Align::END);
    listBox->set_margin_end(90);

    auto* column = pageBox(Gtk::Orientation::VERTICAL, 10);
    column->append(*frame);
    column->append(*listBox);
    // 900 for the card plus a margin of 24 on each side gives 948.
    return PictureRenderer::renderFitted(padded(*column), cardWidth + 2 * outer, png);
}

}  // namespace

// "out/a.png" gives "out/share-question.png", and "a.png" gives "share-question.png". For "/a.png"
// the part before the slash is empty and the result is "/share-question.png".
std::string questionPath(const std::string& png) {
    const auto slash = png.rfind('/');
    if (slash == std::string::npos) return "share-question.png";
    return png.substr(0, slash) + "/share-question.png";
}

ModeResult render(const ModeCall& call) {
    // Without a display no widget can be made. The mode then ends with status 1, as its row
    // reports silently.
    if (!Gdk::Display::get_default()) return false;
    ProcessMode::setPicturesOnly(true);
    ShareStore::picture = std::vector<SharedPart>{samplePart()};
    installStyle();
    const std::string png = *call.after();
    bool all = true;
    for (const auto& [path, draw] : std::vector<std::pair<std::string, bool (*)(const std::string&)>>{
             {png, chatPicture}, {questionPath(png), questionPicture}}) {
        const bool written = draw(path);
        if (written) std::cout << "wrote " << path << std::endl;
        // draw has already run when the results are combined, so a failure of the first picture
        // does not keep the second from being tried.
        all = all && written;
    }
    return all;
}

}  // namespace tarvish::SharePictures
