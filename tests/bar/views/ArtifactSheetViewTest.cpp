// The artifact sheet's web view on a real display with the real WebKit: what it loads, which
// clicked links leave for the browser, pop-ups loading in place, our browser identity, the
// load time-out, and the layer that follows a session's viewer.
#include "bar/views/ArtifactSheetView.hpp"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../support/TestServer.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Paths.hpp"
#include "sessions/ArtifactSheet.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Puts one web view in a presented window and records the links meant for the browser in opened,
// so no browser is started. The callback captures this, so a Sheet has to stay where it was
// constructed.
struct Sheet {
    Gtk::Window window;
    ArtifactWeb* web;
    std::vector<std::string> opened;
    explicit Sheet(double timeout = 60) {
        // A managed widget belongs to its parent, so web is valid for as long as the window holds
        // it.
        web = Gtk::make_managed<ArtifactWeb>(timeout);
        web->openOutside = [this](const std::string& uri) { opened.push_back(uri); };
        window.set_default_size(640, 400);
        window.set_child(*web);
        window.present();
    }
    ~Sheet() { window.destroy(); }
    bool waitLoaded(double seconds = 15) {
        // Gives the load a moment to begin; before that, loading() could still be false and end
        // the wait at once.
        settle(0.05);
        return runUntil([&] { return !web->loading(); }, seconds);
    }
    void run(const std::string& script) {
        // Evaluation is asynchronous and no callback is passed, so callers poll for the script's
        // effect with runUntil. The -1 says the script is null-terminated.
        webkit_web_view_evaluate_javascript(web->webView(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
};

void initGtk() { ensureGtk(); }

}  // namespace

TEST(ArtifactWeb, LocalPageLinksLeaveForTheBrowserAndPopUpsLoadInPlace) {
    initGtk();
    // As in the application, the core script's engine is made before the first sheet.
    CoreEngine engine(Paths::resources() + "/tarvish-core.js");
    TempDir dir;
    writeFile(dir / "other.html", "<title>other</title><p>other page</p>");
    writeFile(dir / "page.html",
              "<title>page</title><a id=out href='https://claude.ai/chat'>web</a>"
              "<a id=local href='other.html'>local</a>");
    Sheet s;
    s.web->show(dir / "page.html");
    ASSERT_TRUE(s.waitLoaded());
    EXPECT_EQ(s.web->currentUri(), "file://" + dir.path() + "/page.html");

    s.run("document.getElementById('out').click()");
    ASSERT_TRUE(runUntil([&] { return !s.opened.empty(); }, 10));
    EXPECT_EQ(s.opened[0], "https://claude.ai/chat") << "a web link on a local page opens in the browser";
    // Leaves time for a wrong navigation to show itself before the address is checked again.
    settle(0.2);
    EXPECT_EQ(s.web->currentUri(), "file://" + dir.path() + "/page.html") << "the sheet stays on its page";

    s.run("window.open('file://" + dir.path() + "/other.html')");
    ASSERT_TRUE(runUntil([&] { return s.web->currentUri().find("other.html") != std::string::npos; }, 10))
        << "a new window's page loads in the sheet";
    // Still the one link from before: the pop-up's page was not handed to the browser as well.
    EXPECT_EQ(s.opened.size(), 1u);

    s.web->show(dir / "other.html");
    // Read straight after show, without waiting, so it must name the page that was asked for even
    // while that page is still loading.
    EXPECT_EQ(s.web->loaded(), "file://" + dir.path() + "/other.html");
}

TEST(ArtifactWeb, WebPagesCarryOurIdentityAndGiveUpAfterTheTimeOut) {
    initGtk();
    TestServer server;
    server.route("/page", {200, "<title>ok</title>", "text/html", 0});
    server.route("/slow", {200, "<title>late</title>", "text/html", 30});
    // The half-second limit applies to both pages: /page has to finish within it, and /slow is
    // there to exceed it.
    Sheet s(0.5);
    s.web->show(server.base() + "/page");
    ASSERT_TRUE(s.waitLoaded());
    ASSERT_GE(server.count("/page"), 1u);
    EXPECT_EQ(server.seen()[0].headers.at("User-Agent"), ArtifactSheet::userAgent);

    s.web->show(server.base() + "/slow");
    // Waits until the request has reached the server, so that the check of loading() below
    // concerns a load that is really under way.
    ASSERT_TRUE(runUntil([&] { return server.count("/slow") >= 1; }, 10));
    EXPECT_TRUE(s.web->loading());
    EXPECT_TRUE(runUntil([&] { return !s.web->loading(); }, 5)) << "stopped by the time-out";
}

TEST(ArtifactLayer, FollowsTheViewerAndClosesThroughItsCallback) {
    initGtk();
    TempDir dir;
    // The contents need not be an image, since the test looks at the sheet's presence and its
    // title, which is the file's name without the folder.
    writeFile(dir / "shot.png", "not really a png");
    // Declared before the window, as closes is, so both outlive the layer whose callback refers to
    // them.
    Published<std::optional<std::string>> viewer;
    int closes = 0;
    Gtk::Window window;
    // The callback does the closing itself: it empties viewer, and the layer drops its sheet
    // because it follows that value.
    auto* layer = Gtk::make_managed<ArtifactLayer>(viewer, [&] {
        ++closes;
        viewer.set(std::nullopt);
    });
    window.set_default_size(800, 600);
    window.set_child(*layer);
    window.present();
    settle(0.1);
    EXPECT_FALSE(layer->sheet());
    viewer.set(dir / "shot.png");
    // No turn of the main loop lies between the set and this check, so the layer must build its
    // sheet within the set call.
    ASSERT_TRUE(layer->sheet());
    EXPECT_EQ(layer->sheet()->title().get_text(), "shot.png");
    // Signal handlers run inside the emit call, so the callback has already finished when closes
    // is checked.
    g_signal_emit_by_name(layer->sheet()->closeButton().gobj(), "clicked");
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(layer->sheet());
    settle(0.1);
    window.destroy();
}
