// The plugins window on a real display: the view on the model of a throw-away home where the
// real Claude Code has added a local marketplace, driven through its own buttons (Install,
// switch off, on, Remove with its confirmation); after each step the snapshot, Claude Code's
// files and `claude plugin list --json` agree, and a picture of the step is written to
// <build>/pictures/ for review. Also: cards are kept while the list is reloaded or searched,
// the search field keeps the focus while typing, and the modes draw and measure on an empty home.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "../PluginsHome.hpp"
#include "platform/Shell.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "plugins/PluginsLook.hpp"
#include "plugins/views/PluginsView.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// A shown window holding the view at the window's size.
struct Shown {
    bool gtk = (ensureGtk(), true);  // before the window is made
    Gtk::Window window;
    PluginsView* view;
    Shown(std::shared_ptr<PluginsModel> model, int width = 900, int height = 640) {
        view = Gtk::make_managed<PluginsView>(model, false);
        window.set_default_size(width, height);
        window.set_child(*view);
        window.present();
        settle(0.3);
    }
    ~Shown() { window.destroy(); }
    void picture(const std::string& name) {
        settle(0.2);
        ASSERT_TRUE(PictureRenderer::snapshot(*view, picturesFolder() + "/plugins-" + name + ".png"));
    }
};

// A click as the user makes it: nothing happens on a button that cannot be used.
void click(Gtk::Button& button) {
    if (!button.get_visible() || !button.is_sensitive() || !button.get_can_target()) return;
    g_signal_emit_by_name(button.gobj(), "clicked");
    settle(0.05);
}

bool finish(PluginsModel& model) {
    return runUntil([&] { return !model.working.get(); }, 120);
}

TEST(PluginsWindow, InstallSwitchAndRemoveThroughTheCards) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    PluginsHome h;
    ASSERT_EQ(h.claude({"plugin", "marketplace", "add", "--", h.market()}).status, 0);
    auto model = PluginsModel::create(PluginFiles::load(h.home()), PluginsModel::Tab::installed, {}, h.home());
    Shown shown(model);
    auto& view = *shown.view;
    EXPECT_EQ(view.calmLabel().get_text(), "No plugins yet. Find some in Discover.");
    shown.picture("1-empty");

    click(view.tabPill(PluginsModel::Tab::discover));
    settle();
    ASSERT_EQ(model->tab.get(), PluginsModel::Tab::discover);
    const std::string id = std::string("lint-kit@") + PluginsHome::marketName;
    auto* card = view.discoverGrid().card(id);
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->installButton().get_visible());
    shown.picture("2-discover");

    auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        auto fromSnapshot = PluginsHome::fromSnapshot(model->snap.get());
        EXPECT_EQ(fromSnapshot, h.fromFiles());
        EXPECT_EQ(fromSnapshot, h.fromList());
    };

    // What the click changes at once is checked before the main loop turns again: on a busy
    // machine the install can end within any pause.
    g_signal_emit_by_name(card->installButton().gobj(), "clicked");
    EXPECT_EQ(model->working.get(), std::optional<std::string>(id));
    EXPECT_TRUE(card->installButton().get_visible() == false);  // "Working…" instead
    EXPECT_EQ(view.noteLabel().get_text(), "Working\u2026");
    ASSERT_TRUE(finish(*model));
    agree("install");
    EXPECT_FALSE(view.discoverGrid().card(id));  // it left Discover
    click(view.tabPill(PluginsModel::Tab::installed));
    settle();
    EXPECT_EQ(view.tabPill(PluginsModel::Tab::installed).fields().label, "Installed  1");
    auto* installed = view.installedGrid().card(id);
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->toggle().on());
    shown.picture("3-installed");

    // The switch shows the snapshot only: a click asks the model, the files decide.
    click(installed->toggle());
    EXPECT_TRUE(installed->toggle().on());
    ASSERT_TRUE(finish(*model));
    agree("switch off");
    EXPECT_FALSE(installed->toggle().on());
    EXPECT_EQ(view.noteLabel().get_text(), "Lint Kit is off.");
    shown.picture("4-off");
    click(installed->toggle());
    ASSERT_TRUE(finish(*model));
    agree("switch on");
    EXPECT_TRUE(installed->toggle().on());
    EXPECT_EQ(view.installedGrid().card(id), installed);  // the same card, updated in place

    // Removing takes two clicks; the first only asks.
    click(installed->removeButton());
    settle(0.05);
    EXPECT_FALSE(model->working.get());
    EXPECT_TRUE(installed->confirmButton().get_visible() && installed->keepButton().get_visible());
    shown.picture("5-confirm");
    click(installed->keepButton());
    settle(0.05);
    EXPECT_TRUE(installed->removeButton().get_visible());
    click(installed->removeButton());
    click(installed->confirmButton());
    ASSERT_TRUE(finish(*model));
    agree("remove");
    EXPECT_EQ(view.calmLabel().get_text(), "No plugins yet. Find some in Discover.");
    EXPECT_EQ(view.noteLabel().get_text(), "Removed Lint Kit.");
    shown.picture("6-removed");
}

// The X server's own pointer, as a person clicks: xdotool on the test's display.
bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 10).status == 0;
}

// What the Discover grid shows: the cells in place order, each with the id of the card in it
// ("" for a cell without a card).
std::vector<std::string> cells(CardGrid& grid) {
    std::vector<std::string> out;
    for (auto* child = grid.get_first_child(); child; child = child->get_next_sibling()) {
        auto* cell = dynamic_cast<Gtk::FlowBoxChild*>(child);
        if (!cell || !cell->get_child_visible() || !cell->get_visible()) continue;
        auto* card = dynamic_cast<PluginCard*>(cell->get_child());
        out.push_back(card ? card->id() : "");
    }
    return out;
}

// Install on one card, then on another while the first one's command runs, with the pointer:
// when the first finishes, it leaves Discover and the other card stays, drawn in its own cell,
// the same card as before, through tab switches too.
TEST(PluginsWindow, ASecondInstallClickedWhileTheFirstRunsLeavesNoEmptyCell) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    PluginsHome h;
    ASSERT_EQ(h.claude({"plugin", "marketplace", "add", "--", h.market()}).status, 0);
    // The first install must still run when the second click arrives, however busy the machine.
    h.holdInstalls();
    auto model = PluginsModel::create(PluginFiles::load(h.home()), PluginsModel::Tab::discover, {}, h.home());
    Shown shown(model);
    const std::string title = "tarvish-plugins-two-installs";
    shown.window.set_title(title);
    shown.window.set_decorated(false);
    settle(0.3);
    auto found = Shell::runArgv({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, std::nullopt,
                                std::nullopt, {}, 10);
    const std::string xid = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(xid.empty());
    xdotool({"windowraise", xid});
    xdotool({"windowfocus", "--sync", xid});

    auto& grid = shown.view->discoverGrid();
    const std::string a = std::string("lint-kit@") + PluginsHome::marketName;
    const std::string b = std::string("notes@") + PluginsHome::marketName;
    PluginCard* cardB = grid.card(b);
    ASSERT_TRUE(grid.card(a) && cardB);
    ASSERT_EQ(cells(grid), (std::vector<std::string>{a, b}));
    auto clickOn = [&](Gtk::Widget& button) {
        double x = 0, y = 0;
        ASSERT_TRUE(button.translate_coordinates(shown.window, button.get_width() / 2.0, button.get_height() / 2.0, x, y));
        ASSERT_TRUE(xdotool({"mousemove", "--window", xid, std::to_string(int(x)), std::to_string(int(y))}));
        ASSERT_TRUE(xdotool({"click", "1"}));
        settle(0.15);
    };

    clickOn(grid.card(a)->installButton());
    ASSERT_TRUE(runUntil([&] { return model->working.get() == std::optional<std::string>(a); }, 10));
    clickOn(cardB->installButton());
    EXPECT_EQ(model->working.get(), std::optional<std::string>(a)) << "one command at a time";
    h.openInstalls();
    ASSERT_TRUE(finish(*model));
    settle(0.3);
    EXPECT_EQ(model->note.get(), "Installed Lint Kit. It's ready next time Claude starts.");

    auto stays = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(cells(grid), std::vector<std::string>{b});
        EXPECT_EQ(grid.card(b), cardB) << "the same card";
        EXPECT_TRUE(cardB->get_mapped());
        EXPECT_GT(cardB->get_height(), 100);
        EXPECT_TRUE(cardB->installButton().get_mapped());
        EXPECT_TRUE(cardB->installButton().is_sensitive());
    };
    stays("after the first install");
    click(shown.view->tabPill(PluginsModel::Tab::installed));
    settle(0.2);
    click(shown.view->tabPill(PluginsModel::Tab::discover));
    settle(0.3);
    stays("after switching tabs");
    shown.picture("8-second-card-stays");

    // The card left is the one to install now.
    clickOn(cardB->installButton());
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(PluginsHome::fromSnapshot(model->snap.get()), h.fromFiles());
    EXPECT_EQ(h.fromFiles().size(), 2u);
}

PluginInfo offered(const std::string& name, const std::string& description = "") {
    PluginInfo p;
    p.name = name;
    p.title = name;
    p.description = description;
    p.marketplace = "mk";
    return p;
}

TEST(PluginsWindow, CardsAreKeptAndTheSearchKeepsItsFocus) {
    PluginSnapshot snap{.claudeFound = true};
    snap.marketplaces = {{"mk", "o/r", 3}};
    snap.available = {offered("alpha", "Lint things"), offered("beta"), offered("gamma")};
    auto model = PluginsModel::create(snap, PluginsModel::Tab::discover);
    Shown shown(model);
    auto& view = *shown.view;
    auto searchFocused = [&] {
        auto* focus = shown.window.get_focus();
        return focus && (focus == &view.searchField() || focus->is_ancestor(view.searchField()));
    };
    auto* alpha = view.discoverGrid().card("alpha@mk");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(view.discoverGrid().visibleCards().size(), 3u);

    view.searchField().grab_focus();
    settle(0.1);
    view.searchField().set_text("lint");
    settle(0.1);
    EXPECT_EQ(model->query.get(), "lint");
    EXPECT_EQ(view.discoverGrid().visibleCards(), std::vector<PluginCard*>{alpha});
    EXPECT_TRUE(searchFocused());
    EXPECT_TRUE(view.clearButton().get_visible());

    // A reload that changes a description updates the card in place.
    snap.available[0].description = "Lint everything";
    model->snap.set(snap);
    settle(0.1);
    EXPECT_EQ(view.discoverGrid().card("alpha@mk"), alpha);
    EXPECT_TRUE(searchFocused());

    click(view.clearButton());
    settle(0.1);
    EXPECT_EQ(model->query.get(), "");
    EXPECT_EQ(view.discoverGrid().visibleCards().size(), 3u);
    EXPECT_FALSE(view.clearButton().get_visible());

    view.searchField().set_text("zz");
    settle(0.1);
    EXPECT_TRUE(view.discoverGrid().visibleCards().empty());
}

TEST(PluginsWindow, GridColumnsFollowTheWidth) {
    PluginSnapshot snap{.claudeFound = true};
    snap.marketplaces = {{"mk", "o/r", 4}};
    for (const char* n : {"a", "b", "c", "d"}) snap.available.push_back(offered(n));
    auto model = PluginsModel::create(snap, PluginsModel::Tab::discover);
    for (int width : {620, 900, 1200}) {
        SCOPED_TRACE(width);
        Shown shown(model, width, 640);
        auto cards = shown.view->discoverGrid().visibleCards();
        ASSERT_EQ(cards.size(), 4u);
        std::set<int> lefts;
        for (auto* c : cards) {
            double x = 0, y = 0;
            ASSERT_TRUE(c->translate_coordinates(shown.view->discoverGrid(), 0, 0, x, y));
            lefts.insert(static_cast<int>(x));
        }
        int expected = std::min(4, PluginsLook::columns(shown.view->discoverGrid().get_width()));
        EXPECT_EQ(static_cast<int>(lefts.size()), expected);
    }
}

// A marketplace.json served over HTTPS on 127.0.0.1 by tests/peers/marketplace-server.js, with
// a certificate made here that Claude Code trusts through NODE_EXTRA_CA_CERTS.
class MarketplaceServer {
public:
    MarketplaceServer() {
        const std::string d = dir_.path();
        auto cert = Shell::runArgv({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/key.pem",
                                    "-out", d + "/cert.pem", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1", "-days", "1"},
                                   d, std::nullopt, {}, 60);
        if (cert.status != 0) return;
        writeFile(d + "/marketplace.json", R"({"name":"web-market","owner":{"name":"Web"},"plugins":[
            {"name":"alpha","source":{"source":"url","url":"https://127.0.0.1/alpha.git"},"description":"Alpha"},
            {"name":"beta","source":{"source":"url","url":"https://127.0.0.1/beta.git"},"description":"Beta"}]})");
        std::string script = std::string(TARVISH_SOURCE_DIR) + "/tests/peers/marketplace-server.js";
        std::vector<std::string> argv{"node", script, d + "/key.pem", d + "/cert.pem", d + "/marketplace.json"};
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        int out = -1;
        if (!g_spawn_async_with_pipes(d.c_str(), cargv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid_,
                                      nullptr, &out, nullptr, nullptr))
            return;
        std::string line;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        ::close(out);
        port_ = std::atoi(line.c_str());
    }
    ~MarketplaceServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string certificate() const { return dir_ / "cert.pem"; }
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port_) + "/marketplace.json"; }

private:
    TempDir dir_;
    GPid pid_ = 0;
    int port_ = 0;
};

TEST(PluginsWindow, AddingAMarketplaceByItsAddress) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    MarketplaceServer server;
    ASSERT_GT(server.port(), 0);
    ::setenv("NODE_EXTRA_CA_CERTS", server.certificate().c_str(), 1);
    PluginsHome h;
    auto model = PluginsModel::create(PluginFiles::load(h.home()), PluginsModel::Tab::add, {}, h.home());
    Shown shown(model);
    auto& add = shown.view->addView();
    EXPECT_FALSE(add.addButton().is_sensitive());
    add.field().set_text("not a source");
    settle(0.05);
    EXPECT_FALSE(add.addButton().is_sensitive());
    add.field().set_text(server.address());
    settle(0.05);
    EXPECT_EQ(model->source.get(), server.address());
    EXPECT_TRUE(add.addButton().is_sensitive());
    g_signal_emit_by_name(add.field().gobj(), "activate");  // Return in the field
    settle(0.05);
    EXPECT_EQ(add.addButton().fields().label, "Adding\u2026");
    ASSERT_TRUE(finish(*model));
    ::unsetenv("NODE_EXTRA_CA_CERTS");
    EXPECT_EQ(model->note.get(), "Added. Its plugins are in Discover.") << model->note.get();
    EXPECT_EQ(model->tab.get(), PluginsModel::Tab::discover);
    EXPECT_EQ(model->source.get(), "");
    // Claude Code keeps a marketplace added by address as a file without ".json".
    ASSERT_EQ(model->snap.get().marketplaces.size(), 1u);
    EXPECT_EQ(model->snap.get().marketplaces[0].count, 2);
    EXPECT_EQ(model->snap.get().available.size(), 2u);
    click(shown.view->tabPill(PluginsModel::Tab::add));
    EXPECT_EQ(add.field().get_text(), "");
    EXPECT_TRUE(add.marketRowTexts() == std::vector<std::string>({"web-market", server.address(), "2 plugins"}))
        << "rows differ";
    shown.picture("7-added");
}

// The modes, run as the application is run, on a home with no plugin files.
ShellResult mode(const std::vector<std::string>& args, const std::string& home) {
    std::vector<std::string> argv{std::string(TARVISH_BUILD_DIR) + "/tarvish-app"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Shell::runArgv(argv, home, std::nullopt, {{"HOME", home}, {"TARVISH_DIR", home + "/.tarvish"}}, 60);
}

TEST(PluginsWindow, ModesOnAnEmptyHome) {
    TempDir home;
    auto check = mode({"--check-plugins-window"}, home.path());
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("installed: 0 installed, 0 found, window 900x640, fitting "), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("discover: 0 installed, 0 found, window 900x640, fitting "), std::string::npos);
    EXPECT_NE(check.out.find("  scroll view "), std::string::npos);

    // Each tab of the sample with what only that tab shows.
    const auto white = near(Rgb::hex(0xF2F2F2));
    const struct {
        const char* tab;
        std::vector<Mark> marks;
    } tabs[] = {
        {"discover",
         {{"the first card's Install", {440, 585, 110, 30}, white, 0.6},
          {"the second card's Install", {1010, 585, 110, 30}, white, 0.6},
          {"the third card's Install", {1600, 558, 100, 30}, white, 0.6}}},
        {"installed",
         {{"github's switch, on", {505, 240, 55, 30}, near(Rgb::hex(0x5E8C64)), 0.4},
          {"no third card", {1240, 240, 400, 200}, near(Rgb::hex(0x202020), 0), 1}}},
        {"add",
         {{"the marketplace field", {60, 325, 900, 60}, near(Rgb::hex(0x2A2A2A)), 0.9},
          {"its Add, not yet ready", {1085, 328, 110, 50}, near(Rgb::hex(0x7F7F7F)), 0.7}}},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.tab);
        const std::string png = picturesFolder() + "/plugins-sample-" + t.tab + ".png";
        std::filesystem::remove(png);
        auto render = mode({"--render-plugins", png, t.tab}, home.path());
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.out, "wrote " + png + "\n");
        Png picture(png);
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.width(), 900 * PictureRenderer::scale);
        if (std::string(t.tab) == "discover") {
            // The sample's three offered cards are drawn on the card colour.
            EXPECT_GT(picture.count(Rgb::hex(0x2A2A2A)), 100000);
        }
        expectMarks(picture, t.marks, png);
    }
}

}  // namespace
