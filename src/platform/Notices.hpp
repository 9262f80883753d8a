#pragma once
// Notices posts desktop notifications through the process's GApplication (GNotification): the
// desktop's notification service shows them under the application's name and icon (it looks
// the application up by its id's .desktop file), and a click activates the notice's default
// action on the application with its target. Main thread only.
#include <string>

namespace tarvish::Notices {

struct Notice {
    std::string id;      // a notice with the id of an earlier one replaces it
    std::string title;
    std::string body;
    std::string action;  // "app.<name>": an action of the application
    std::string target;  // the action's string parameter
};

// Sends the notice at high priority; false when the process has no registered application.
bool send(const Notice& notice);

}  // namespace tarvish::Notices
