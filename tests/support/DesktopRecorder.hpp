#pragma once
// Stand-in desktop applications for tests: .desktop files in XDG_DATA_HOME/applications whose
// program appends "<app name> <arguments>" to a log, made the defaults for web addresses, mail,
// folders and common file types in XDG_CONFIG_HOME/mimeapps.list. GIO reads them like any
// installed application, so what Tarvish hands to the desktop is seen exactly as launched.
// Set up once per process, before GIO first looks at the applications; or in the data and
// settings folders of an application the test starts, before it starts.
#include <glib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::test {

class DesktopRecorder {
public:
    static constexpr const char* browser = "tv-browser.desktop";
    static constexpr const char* viewer = "tv-viewer.desktop";
    static constexpr const char* files = "tv-files.desktop";
    static constexpr const char* editor = "tv-editor.desktop";
    static constexpr const char* mail = "tv-mail.desktop";

    // This process's.
    static DesktopRecorder& shared() {
        static DesktopRecorder* r = new DesktopRecorder(g_get_user_data_dir(), g_get_user_config_dir());
        return *r;
    }
    // For a process whose XDG_DATA_HOME is `share` and XDG_CONFIG_HOME is `config`.
    DesktopRecorder(const std::string& share, const std::string& config) {
        log_ = share + "/launches.log";
        std::string program = share + "/record-launch";
        writeFile(log_, "");
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log_ + "'\n");
        ::chmod(program.c_str(), 0755);
        auto app = [&](const char* id, const char* name, const char* types) {
            writeFile(share + "/applications/" + id, std::string("[Desktop Entry]\nType=Application\nName=") + name +
                                                         "\nExec=" + program + " " + name + " %U\nMimeType=" + types +
                                                         "\n");
        };
        app(browser, "browser", "x-scheme-handler/http;x-scheme-handler/https;");
        app(mail, "mail", "x-scheme-handler/mailto;");
        app(viewer, "viewer", "text/plain;text/markdown;image/png;application/pdf;text/html;text/csv;");
        app(files, "files", "inode/directory;");
        app(editor, "editor", "text/plain;text/markdown;");
        writeFile(config + "/mimeapps.list",
                  "[Default Applications]\n"
                  "x-scheme-handler/http=tv-browser.desktop\nx-scheme-handler/https=tv-browser.desktop\n"
                  "x-scheme-handler/mailto=tv-mail.desktop\n"
                  "inode/directory=tv-files.desktop\n"
                  "text/plain=tv-viewer.desktop\ntext/markdown=tv-viewer.desktop\nimage/png=tv-viewer.desktop\n"
                  "application/pdf=tv-viewer.desktop\ntext/html=tv-viewer.desktop\ntext/csv=tv-viewer.desktop\n");
    }

    // Every launch so far, one line each.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = readFile(log_);
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        return out;
    }
    // Waits (turning the main loop) until `count` launches were logged.
    bool waitFor(size_t count, double seconds = 5) {
        return MainQueue::runUntil([&] { return lines().size() >= count; }, seconds);
    }
    void clear() { writeFile(log_, ""); }

private:
    std::string log_;
};

}  // namespace tarvish::test
