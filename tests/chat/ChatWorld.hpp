#pragma once
// One tab for the chat's tests without the application: a session world (a real table, fakes of
// the tab requests and the services, an engine over the given core script) holding a session in
// the project folder, with its headless terminal and its bar controller, told to the script. The
// data folder is made and the shared room store attached to the world, as the application does
// when it starts.
#include <glib.h>

#include <memory>
#include <string>

#include "../sessions/SessionWorld.hpp"
#include "platform/Paths.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {

struct ChatWorld {
    ChatWorld(const std::string& script, const std::string& project) : world(std::make_unique<SessionWorld>(script)) {
        Paths::ensure();  // the data folder (the log among it), as the application makes it when it starts
        RoomStore::shared().attach(world->context);
        char* id = g_uuid_string_random();
        session = std::make_shared<Session>(id, project, world->context);
        g_free(id);
        session->configureTerminal();
        world->table.adopt(session, std::shared_ptr<SessionUI>(new SessionUI(session)));
        world->engine.openSession(session->id, project);
    }
    ~ChatWorld() {
        world->table.drop(session->id);
        session.reset();
        world.reset();
    }
    ChatWorld(const ChatWorld&) = delete;
    ChatWorld& operator=(const ChatWorld&) = delete;

    SessionUI& ui() const { return *world->table.ui(session->id); }

    std::unique_ptr<SessionWorld> world;
    std::shared_ptr<Session> session;
};

}  // namespace tarvish::test
