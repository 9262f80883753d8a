#pragma once
// AppState is the one application state object: sessions, bar controllers and bars by session
// id, tools, configuration, buttons, projects and the socket server. Main thread, except
// trace(), which any thread may call.
#include <string>
#include <string_view>

namespace tarvish {

class AppState {
public:
    // Appends one dated line to tarvish.log in the data folder with a single write on an
    // O_APPEND descriptor, so lines from several threads never interleave. Never fails outward.
    static void trace(std::string_view text);

    // Removes socket files of earlier runs whose process is gone (mac-<pid>.sock in the run folder).
    static void cleanStaleSockets();
};

}  // namespace tarvish
