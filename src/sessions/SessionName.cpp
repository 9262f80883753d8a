/*
 * Derives a session's short label from its current folder, cutting trailing slashes from it and
 * from the home folder before comparing them: "/srv/app/" gives "app".
 */
#include "sessions/SessionName.hpp"

#include "platform/Paths.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

std::string sessionName(const Session& session) {
    std::string cwd = session.cwd.get();
    while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
    std::string home = Paths::home();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (cwd == home) return "~";
    auto slash = cwd.rfind('/');
    // The root "/" stays whole, since cutting after its slash would leave nothing.
    if (slash == std::string::npos || cwd.size() == 1) return cwd;
    return cwd.substr(slash + 1);
}

}  // namespace tarvish
