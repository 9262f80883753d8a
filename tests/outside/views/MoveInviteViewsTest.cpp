// The move-in invite's views on a real display: its pictures (the whole invite, a closed frame,
// a path that cannot be written), the panel's buttons and its dimmed area, the card's scale in a
// small panel, the tiles that take no input, the title set in the shipped Schibsted Grotesk, and
// the fonts registered once.
#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Shell.hpp"
#include "kit/views/ShownWidgets.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "outside/Chooser.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/MoveMotion.hpp"
#include "outside/views/ChooserWindow.hpp"
#include "outside/views/InvitePanel.hpp"
#include "outside/views/MoveInviteView.hpp"
#include "outside/views/MovePicture.hpp"
#include "outside/views/MoveTiles.hpp"
#include "outside/views/SiteFonts.hpp"
#include "platform/views/StyleSheet.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

std::vector<Gtk::Label*> labels(Gtk::Widget& root) {
    std::vector<Gtk::Label*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

Gtk::Label* labelled(Gtk::Widget& root, const std::string& text) {
    for (auto* l : labels(root))
        if (std::string(l->get_text()) == text) return l;
    return nullptr;
}

TEST(MoveInviteViews, ThePictureShowsTheOpenInviteOverTheDimmedTerminal) {
    ensureGtk();
    // Drawing turns the picture mode on for the rest of a picture run; the tests after this one
    // run without it.
    struct KeepMode {
        bool was = ProcessMode::picturesOnly();
        ~KeepMode() { ProcessMode::setPicturesOnly(was); }
    } keep;
    const std::string open = picturesFolder() + "/move-invite.png";
    ASSERT_TRUE(MovePicture::render(open, 1, 1));
    Png shown(open);
    ASSERT_EQ(shown.width(), 2640);
    ASSERT_EQ(shown.height(), 1680);
    // The terminal's ground under the backdrop (black at half strength) below the card, and the
    // card's plain black ground beside its title.
    EXPECT_EQ(shown.at(2 * (40 + 30), 2 * (40 + 740)), Rgb::hex(0x0F0F0F));
    EXPECT_EQ(shown.at(2 * (40 + 160), 2 * (40 + 28 + 8)), Rgb::hex(0x000000));
    // The scene's gradient in its corner.
    EXPECT_EQ(shown.at(2, 2), Rgb::hex(0x2B3A67));

    // The first frame: neither card nor backdrop.
    const std::string closed = picturesFolder() + "/move-invite-closed.png";
    ASSERT_TRUE(MovePicture::render(closed, 0, 0));
    Png none(closed);
    EXPECT_EQ(none.at(2 * (40 + 30), 2 * (40 + 740)), Rgb::hex(0x1E1E1E));
    EXPECT_EQ(none.at(2 * (40 + 160), 2 * (40 + 28 + 8)), Rgb::hex(0x1E1E1E));

    TempDir dir;
    const std::string nowhere = dir.path() + "/missing/move.png";
    EXPECT_FALSE(MovePicture::render(nowhere, 1, 1));
    EXPECT_FALSE(fs::exists(nowhere));
}

// The two modes as a user runs them: the open invite, and its frames from nothing to the open
// card and back to nothing, each judged by the card's Launch button where the open card puts it.
// (A suite of its own: drawing the frames takes a while, and it runs beside the other suites.)
TEST(MovePictureModes, DrawTheOpenInviteAndItsFrames) {
    TempDir home;
    const auto run = [&](const std::string& flag, const std::string& path) {
        return Shell::runArgv({std::string(TARVISH_BUILD_DIR) + "/tarvish-app", flag, path}, std::nullopt, std::nullopt,
                              {{"HOME", home.path()}, {"TARVISH_DIR", home.path() + "/.tarvish"}}, 500);
    };
    const Box launch{1900, 850, 320, 80};
    const Mark open{"the card's Launch Tarvish", launch, near(Rgb::hex(0xFFFFFF), 0), 0.8};
    const Mark closed{"no card over the terminal", launch, near(Rgb::hex(0x1E1E1E), 0), 1};

    const std::string png = picturesFolder() + "/move-mode.png";
    fs::remove(png);
    auto one = run("--render-move", png);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "wrote " + png + "\n");
    Png picture(png);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width(), 2 * MovePicture::sceneWidth);
    expectMarks(picture, {open}, png);

    const std::string folder = picturesFolder() + "/move-frames";
    fs::remove_all(folder);
    auto frames = run("--render-move-frames", folder);
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(frames.out, "wrote 95 frames to " + folder + "\n");
    for (const auto& [name, mark] : {std::pair{"f000.png", closed}, {"f039.png", open}, {"f094.png", closed}}) {
        Png frame(folder + "/" + name);
        ASSERT_TRUE(frame.ok()) << name;
        expectMarks(frame, {mark}, name);
    }
}

TEST(MoveInviteViews, ThePanelsButtonsAnswerAndItsDimmedAreaDoesNothing) {
    ensureGtk();
    InvitePanel::install();
    std::vector<std::string> pressed;
    MoveInvite::Actions actions{[&] { pressed.push_back("launch"); }, [&] { pressed.push_back("terminal"); },
                                [&] { pressed.push_back("close"); }};
    auto model = std::make_shared<MoveInviteModel>();
    auto panel = MoveInvite::showPanel("invite-session", MoveInvite::Size{1018, 477}, model, actions);
    ASSERT_TRUE(panel);
    model->present();
    settle(0.6);
    EXPECT_TRUE(ShownWidgets::press("invite-session", "Use in Terminal"));
    EXPECT_TRUE(ShownWidgets::press("invite-session", "Launch Tarvish"));
    EXPECT_TRUE(ShownWidgets::press("invite-session", "Close"));
    EXPECT_FALSE(ShownWidgets::press("invite-session", "Bubbles")) << "a tile is no button";
    EXPECT_EQ(pressed, (std::vector<std::string>{"terminal", "launch", "close"}));
    panel->close();
    EXPECT_FALSE(ShownWidgets::press("invite-session", "Launch Tarvish"));
    MoveInvite::showPanel = nullptr;
}

TEST(MoveInviteViews, ASmallPanelShrinksTheCardAndItsTilesTakeNoInput) {
    ensureGtk();
    auto model = std::make_shared<MoveInviteModel>();
    model->present();
    auto* root = Gtk::make_managed<MoveModalRoot>(model, MoveInvite::Actions{}, 1.0, 1.0, true);
    Gtk::Window window;
    window.set_default_size(533, 400);
    window.set_child(*root);
    window.present();
    ASSERT_TRUE(runUntil([&] { return root->get_width() > 0; }));
    settle(0.2);
    EXPECT_DOUBLE_EQ(root->cardScale(), MoveMotion::scale(root->get_width(), root->get_height()));
    EXPECT_LT(root->cardScale(), 0.6);
    EXPECT_EQ(root->cardOffset(), 0);

    // A point inside the "Bubbles" picture reaches the tile card, never the chat drawn in it.
    auto* title = labelled(root->card(), "Bubbles");
    ASSERT_TRUE(title);
    Gtk::Widget* tile = title->get_parent();
    double x = 0, y = 0;
    ASSERT_TRUE(tile->translate_coordinates(*root, 80, 50, x, y));
    Gtk::Widget* hit = root->pick(x, y, Gtk::PickFlags::DEFAULT);
    ASSERT_TRUE(hit);
    for (Gtk::Widget* w = hit; w; w = w->get_parent()) EXPECT_EQ(dynamic_cast<Gtk::Label*>(w), nullptr);

    // Only the failing line of "Hover to grab" is red; a subtitle wraps instead of being cut.
    int red = 0;
    for (auto* l : labels(root->card()))
        if (l->has_css_class("fail")) {
            ++red;
            EXPECT_EQ(std::string(l->get_text()), "     FAIL  checkout");
        }
    EXPECT_EQ(red, 1);
    auto* subtitle = labelled(root->card(), "ChatGPT, Grok and Gemini as guests");
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(subtitle->get_wrap());
    EXPECT_EQ(subtitle->get_ellipsize(), Pango::EllipsizeMode::NONE);
    EXPECT_LE(subtitle->get_width(), MoveTiles::pictureWidth);
    window.destroy();
}

// The chooser's window, pictured whole; its two buttons answer the question.
TEST(MoveInviteViews, TheChooserAsksAndItsButtonsAnswer) {
    ensureGtk();
    ChooserWindow::install();
    std::vector<std::string> answers;
    Chooser::shared().ask([&](std::string answer) { answers.push_back(std::move(answer)); });
    Gtk::Window* shown = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (auto* w : Gtk::Window::list_toplevels())
            if (w->has_css_class("chooser") && w->get_mapped() && w->get_width() > 0) shown = w;
        return shown != nullptr;
    }));
    settle(0.3);
    const std::string path = picturesFolder() + "/outside-chooser.png";
    auto picture = PictureRenderer::windowPicture(*shown);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->save_to_png(path));
    EXPECT_EQ(Png(path).width(), shown->get_width() * PictureRenderer::scale);
    EXPECT_TRUE(ShownWidgets::press(ShownWidgets::everySession, "Move into Tarvish"));
    EXPECT_EQ(answers, std::vector<std::string>{"app"});
    Chooser::shared().ask([&](std::string answer) { answers.push_back(std::move(answer)); });
    EXPECT_TRUE(runUntil([&] { return ShownWidgets::press(ShownWidgets::everySession, "Split screen"); }));
    EXPECT_EQ(answers, (std::vector<std::string>{"app", "split"}));
    Chooser::showWindow = nullptr;
}

// Live, the card slides down from behind the line under the panel's top; with reduced motion it
// fades in place instead. Either way it leaves when the model is dismissed.
TEST(MoveInviteViews, TheCardSlidesInOrFadesInPlaceAndLeaves) {
    ensureGtk();
    auto settings = Gtk::Settings::get_default();
    const bool animations = settings->property_gtk_enable_animations().get_value();
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        settings->property_gtk_enable_animations().set_value(!reduced);
        auto model = std::make_shared<MoveInviteModel>();
        auto* root = Gtk::make_managed<MoveModalRoot>(model, MoveInvite::Actions{}, std::nullopt, std::nullopt, false);
        Gtk::Window window;
        window.set_default_size(1018, 477);
        window.set_child(*root);
        window.present();
        ASSERT_TRUE(runUntil([&] { return root->get_width() > 0; }));
        EXPECT_EQ(root->backdropOpacity(), 0);
        model->present();
        double lowest = 0, faintest = 1;
        ASSERT_TRUE(runUntil([&] {
            lowest = std::min(lowest, root->cardOffset());
            faintest = std::min(faintest, root->cardOpacity());
            return root->cardOffset() == 0 && root->cardOpacity() == 1 && root->backdropOpacity() == 1;
        }, 5));
        if (reduced) {
            EXPECT_EQ(lowest, 0) << "never moved";
            EXPECT_LT(faintest, 1) << "faded in";
        } else {
            EXPECT_LT(lowest, -100) << "slid down from above";
            EXPECT_EQ(faintest, 1);
        }
        model->dismiss();
        EXPECT_TRUE(runUntil([&] { return root->backdropOpacity() == 0; }, 30));
        window.destroy();
    }
    settings->property_gtk_enable_animations().set_value(animations);
}

TEST(MoveInviteViews, TheGlowStandsStillAtItsRestingPlaces) {
    const std::pair<double, double> rest[] = {{-230, -100}, {290, 40}, {0, 190}};
    for (int n = 0; n < 3; ++n) {
        auto [x, y] = MoveGlow::place(n, 0);
        EXPECT_DOUBLE_EQ(x, rest[n].first) << n;
        EXPECT_DOUBLE_EQ(y, rest[n].second) << n;
    }
}

// The columns of a picture that hold ink: a pixel brighter than the dark ground.
int inkWidth(const Png& picture) {
    int first = -1, last = -1;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) {
            Rgb c = picture.at(x, y);
            if (c.r + c.g + c.b > 3 * 128) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

// A label's own drawing over black, kept among the pictures.
Png labelPicture(Gtk::Label& label, const std::string& name) {
    const std::string path = picturesFolder() + "/" + name;
    auto texture = PictureRenderer::picture(label, Gdk::RGBA("#000000"));
    EXPECT_TRUE(texture && gdk_texture_save_to_png(texture->gobj(), path.c_str())) << name;
    return Png(path);
}

TEST(MoveInviteViews, TheTitleIsSetInTheShippedSchibstedGrotesk) {
    ensureGtk();
    SiteFonts::registerFonts();
    MoveTiles::installStyle();
    // The family the title names is the shipped file, at the title's weight.
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("Schibsted Grotesk:weight=210"));
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, wanted, &result);
    ASSERT_NE(found, nullptr);
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcPatternGetString(found, FC_FILE, 0, &file);
    FcPatternGetString(found, FC_FAMILY, 0, &family);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(family)), "Schibsted Grotesk");
    EXPECT_EQ(fs::path(reinterpret_cast<char*>(file)).filename(), "SchibstedGrotesk.ttf");
    FcPatternDestroy(found);
    FcPatternDestroy(wanted);

    // The invite's picture, to look at.
    struct KeepMode {
        bool was = ProcessMode::picturesOnly();
        ~KeepMode() { ProcessMode::setPicturesOnly(was); }
    } keep;
    ASSERT_TRUE(MovePicture::render(picturesFolder() + "/move-invite-title.png", 1, 1));

    // The card's title as drawn, beside the same words set in Schibsted Grotesk Black and in the
    // fallback face: it is the former, and the two differ.
    const std::string words = "Move this chat into Tarvish";
    Gtk::Window cardWindow;
    auto* card = Gtk::make_managed<MoveInviteView>(MoveInvite::Actions{}, true, true);
    cardWindow.set_child(*card);
    cardWindow.present();
    auto* title = labelled(*card, words);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(runUntil([&] { return title->get_width() > 0; }, 10));
    StyleSheet::install("fallback title", [] { return std::string("label.fallback-title { font-family: sans-serif; }\n"); });
    Gtk::Window referenceWindow;
    Gtk::Box column(Gtk::Orientation::VERTICAL);
    auto* schibsted = MoveTiles::label(words, "move-card-title");
    auto* fallback = MoveTiles::label(words, "move-card-title");
    fallback->add_css_class("fallback-title");
    column.append(*schibsted);
    column.append(*fallback);
    referenceWindow.set_child(column);
    referenceWindow.present();
    ASSERT_TRUE(runUntil([&] { return schibsted->get_width() > 0 && fallback->get_width() > 0; }, 10));
    settle(0.2);
    const int drawn = inkWidth(labelPicture(*title, "move-title-drawn.png"));
    const int inSchibsted = inkWidth(labelPicture(*schibsted, "move-title-schibsted.png"));
    const int inFallback = inkWidth(labelPicture(*fallback, "move-title-fallback.png"));
    EXPECT_GT(drawn, 300);
    EXPECT_NEAR(drawn, inSchibsted, 2);
    EXPECT_GT(std::abs(inSchibsted - inFallback), 20) << "the shipped face is not the fallback";
    referenceWindow.unset_child();
    cardWindow.unset_child();
}

TEST(MoveInviteViews, TheFontsOfAFolderAreRegisteredAndTheResourcesOnlyOnce) {
    ensureGtk();
    TempDir dir;
    EXPECT_EQ(SiteFonts::registerFrom(dir.path()), 0) << "an empty folder";
    EXPECT_EQ(SiteFonts::registerFrom(dir.path() + "/missing"), 0);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.path() + "/Inter.ttf");
    writeFile(dir.path() + "/SchibstedGrotesk.ttf", "not a font");
    EXPECT_EQ(SiteFonts::registerFrom(dir.path()), 1) << "the font, not the broken file";
    SiteFonts::registerFonts();
    EXPECT_EQ(SiteFonts::registerFonts(), 0) << "a second call does nothing";
}

}  // namespace
