#pragma once
// Desktop is our door to the desktop's handlers through GIO: open a web address or a file with
// the application the user chose for it, open a file with a named application, show a file in
// the file manager. Launches are asynchronous; each completion runs once on the main thread
// with success or a one-sentence failure. Main thread only.
//
// Programs never go this way: isProgramOrScript() tells which files would run code when handed
// to the desktop (an executable file, a .desktop launcher, a script), and the callers refuse
// them before asking.
#include <functional>
#include <optional>
#include <string>

#include "platform/TarvishError.hpp"

namespace tarvish::Desktop {

using Done = std::function<void(Status)>;

// Opens the address with the desktop's default handler of its scheme.
void openUri(const std::string& uri, Done done);
// Opens an absolute path (file or folder) with the default application for its type.
void openFile(const std::string& path, Done done);
// Opens an absolute path with the application of that desktop id ("org.gnome.TextEditor.desktop").
void openFileWith(const std::string& path, const std::string& appId, Done done);
// Selects the file in a file-manager window (FileManager1 over D-Bus), else opens its folder.
void reveal(const std::string& path, Done done);

// The desktop id of an installed application named by its id (with or without ".desktop"),
// else nullopt.
std::optional<std::string> findApp(const std::string& nameOrId);
// The desktop id of the default application for a content type ("text/plain").
std::optional<std::string> defaultAppFor(const std::string& contentType);

// Whether handing this path to the desktop could run code: a regular file with an execute
// bit, a launcher or script by its name, or content the desktop would treat as a program.
bool isProgramOrScript(const std::string& path);

}  // namespace tarvish::Desktop
