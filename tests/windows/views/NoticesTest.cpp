// Desktop notices for real: a notification service on the test's session bus (the Python peer,
// speaking the freedesktop interface) records what the application posts, and pressing the
// notice there comes back to the application as its "open-session" action with the session id.
#include "platform/Notices.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"
#include "windows/Notifier.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

std::vector<JSONValue> records(const std::string& path) {
    std::vector<JSONValue> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (auto v = JSONValue::parse(line)) out.push_back(*v);
    return out;
}

bool nameOwned(const char* name) {
    auto r = Shell::runArgv({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                            std::nullopt, std::nullopt, {}, 10);
    return r.out.find("true") != std::string::npos;
}

}  // namespace

TEST(Notices, TheServiceShowsTheNoticeAndItsClickComesBack) {
    ensureGtk();
    ::setenv("GNOTIFICATION_BACKEND", "freedesktop", 1);
    TempDir dir;
    const std::string record = dir / "notices.jsonl";
    std::vector<std::string> argv{"/usr/bin/python3", std::string(TARVISH_SOURCE_DIR) + "/tests/peers/notification-server.py", record};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    GPid server = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, cargv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &server, nullptr));
    struct Ender {
        GPid pid;
        ~Ender() {
            ::kill(pid, SIGTERM);
            g_spawn_close_pid(pid);
        }
    } ender{server};
    ASSERT_TRUE(runUntil([] { return nameOwned("org.freedesktop.Notifications"); }, 20)) << "the service started";

    // An application of its own on the bus, with the action a click runs.
    GApplication* app = g_application_new("dev.tarvish.NoticesTest", G_APPLICATION_NON_UNIQUE);
    std::vector<std::string> opened;
    GSimpleAction* action = g_simple_action_new(Notifier::openAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* p, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(g_variant_get_string(p, nullptr));
                     }),
                     &opened);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    GApplication* before = g_application_get_default();
    EXPECT_FALSE(Notices::send({"n0", "t", "b", "app.x", "y"}) && !before) << "no application: nothing sent";
    ASSERT_TRUE(g_application_register(app, nullptr, nullptr));
    g_application_set_default(app);

    ASSERT_TRUE(Notices::send({"done-s1-1.5", "Claude is done", "In shop-api. Click to go back.",
                               std::string("app.") + Notifier::openAction, "s1"}));
    ASSERT_TRUE(runUntil([&] { return records(record).size() == 1; }, 10));
    auto shown = records(record)[0];
    EXPECT_EQ(shown.stringOr("summary"), "Claude is done");
    EXPECT_EQ(shown.stringOr("body"), "In shop-api. Click to go back.");
    EXPECT_EQ(shown.stringOr("desktop_entry"), "dev.tarvish.NoticesTest") << "the service finds the application's entry";
    auto actions = shown["actions"] ? shown["actions"]->array() : std::nullopt;
    ASSERT_TRUE(actions && actions->size() >= 2);
    EXPECT_EQ((*actions)[0].string(), std::optional<std::string>("default")) << "a click on the notice itself";
    EXPECT_GE(shown.numberAt("urgency").value_or(0), 1) << "high priority";

    const std::string id = std::to_string(static_cast<int>(shown.numberAt("id").value_or(0)));
    auto pressed = Shell::runArgv({"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                                   "--object-path", "/dev/tarvish/TestNotifications", "--method",
                                   "dev.tarvish.TestNotifications.Invoke", id, "default"},
                                  std::nullopt, std::nullopt, {}, 10);
    ASSERT_EQ(pressed.status, 0) << pressed.err;
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }, 10));
    EXPECT_EQ(opened, std::vector<std::string>{"s1"});

    g_application_set_default(before);
    g_object_unref(action);
    g_object_unref(app);
}
