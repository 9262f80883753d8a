// The pairing window's content over a link with stand-in neighbours: its steps, the code a phone
// reads (zbarimg reads the drawn picture back), the count of phones and Unpair.
#include "phone/views/PhonePairingWindow.hpp"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtest/gtest.h>

#include "../../gui/GuiSupport.hpp"
#include "../PhoneLinkFixture.hpp"
#include "platform/Shell.hpp"
#include "platform/views/PictureRenderer.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// The texts of the visible labels and buttons under `root`, in order.
std::vector<std::string> shownTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (!w.get_visible()) return;
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

bool shows(Gtk::Widget& root, const std::string& text) {
    auto texts = shownTexts(root);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& text) {
    Gtk::Button* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && w.get_visible() && shows(w, text)) found = b;
        for (auto* c = w.get_first_child(); c && !found; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return found;
}

// Activates the visible button with that text as a key press would (its click follows a short
// pressed look).
void click(Gtk::Widget& root, const std::string& text) {
    auto* b = buttonLabelled(root, text);
    ASSERT_NE(b, nullptr) << text;
    b->activate();
    settle(0.4);
}

std::string readCode(Gtk::Widget& view, const std::string& name) {
    const std::string path = picturesFolder() + "/phone-pairing-" + name + ".png";
    // Taken right after a paint, while every widget's drawing is there.
    std::optional<bool> taken;
    view.queue_draw();
    PictureRenderer::afterPaint(view, [&] { taken = PictureRenderer::snapshot(view, path); });
    EXPECT_TRUE(runUntil([&] { return taken.has_value(); }, 30));
    EXPECT_TRUE(taken.value_or(false));
    auto read = Shell::runArgv({"zbarimg", "--raw", "-q", path});
    return read.out.empty() ? "" : read.out.substr(0, read.out.size() - 1);
}

struct Shown {
    bool gtk = (ensureGtk(), true);  // before the window is made
    LinkRig rig;
    std::shared_ptr<PairingModel> model;
    Gtk::Window window;
    Gtk::Widget* view;
    int closes = 0;
    explicit Shown(PairingModel::Step step) {
        model = std::make_shared<PairingModel>(*rig.link, step, "https://tarvish.example/iphone");
        view = makePhoneGetView(model, [this] { ++closes; });
        window.set_default_size(PhonePairingWindow::width, PhonePairingWindow::height);
        window.set_child(*view);
        window.present();
        settle();
    }
};

}  // namespace

TEST(PhonePairingWindow, DownloadThenPairThenConnected) {
    Shown s(PairingModel::Step::download);
    EXPECT_TRUE(shows(*s.view, "Tarvish on your iPhone"));
    EXPECT_EQ(readCode(*s.view, "download"), "https://tarvish.example/iphone");
    EXPECT_FALSE(s.rig.link->on());

    click(*s.view, "I have it");
    ASSERT_TRUE(runUntil([&] { return !s.model->url.get().empty(); }));
    settle(0.4);  // the cross-fade
    EXPECT_TRUE(s.rig.link->on());
    EXPECT_TRUE(shows(*s.view, "Now pair it"));
    EXPECT_TRUE(shows(*s.view, "Waiting for your iPhone…"));
    const std::string link = readCode(*s.view, "pair");
    EXPECT_EQ(link, s.model->url.get());
    EXPECT_EQ(link.rfind("tarvish://pair?host=", 0), 0u);

    // A phone says hello: within a tick the step says so and offers Done.
    auto phone = s.rig.host->connect();
    phone->arrive(s.rig.seal(msg("hello")));
    ASSERT_TRUE(runUntil([&] { return shows(*s.view, "Your iPhone is connected"); }, 30));
    EXPECT_TRUE(shows(*s.view, "Things waiting on you will show on its lock screen."));
    EXPECT_FALSE(shows(*s.view, "Get the app"));
    readCode(*s.view, "connected");
    click(*s.view, "Done");
    EXPECT_EQ(s.closes, 1);
    EXPECT_TRUE(s.rig.link->on());  // closing leaves the link as it was

    // Unpair: the phone is cut off, a new code at once, "Now pair it" within a second.
    click(*s.view, "Unpair");
    EXPECT_TRUE(phone->closed);
    ASSERT_TRUE(runUntil([&] { return !s.model->url.get().empty() && s.model->url.get() != link; }));
    ASSERT_TRUE(runUntil([&] { return shows(*s.view, "Now pair it"); }, 30));
    EXPECT_EQ(readCode(*s.view, "unpaired"), s.model->url.get());

    click(*s.view, "Get the app");
    EXPECT_EQ(s.model->step.get(), PairingModel::Step::download);
}

TEST(PhonePairingWindow, KeyringOutOfReach) {
    Shown s(PairingModel::Step::download);
    s.rig.store->unreadable = true;
    click(*s.view, "I have it");
    ASSERT_TRUE(runUntil([&] { return s.model->keyringUnreachable.get(); }));
    settle(0.4);
    EXPECT_TRUE(shows(*s.view, "Tarvish can't reach your keyring, so it can't pair a phone."));
    EXPECT_EQ(readCode(*s.view, "no-keyring"), "");
    EXPECT_EQ(s.rig.store->writes, 0);
}
