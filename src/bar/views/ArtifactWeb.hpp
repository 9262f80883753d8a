#pragma once
// ArtifactWeb is the artifact sheet's web view (WebKitGTK): it shows a file of a project or a
// temporary folder, or a web page, with a transparent background, our browser identity, and a
// 60-second time-out on a load. Every navigation passes ArtifactSheet::decide: clicked web
// links leave for the default browser unless the page is a secure one and the link stays on
// Claude's or a sign-in host; a page's request for a new window loads in this same view.
// Main thread. Only this file and its .cpp call webkit_*. WebKit's library is loaded when the
// first of these is made (a sheet opens), never at start-up; without it the sheet stays empty.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/MainQueue.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tarvish {

class ArtifactWeb : public Gtk::Box {
public:
    explicit ArtifactWeb(double timeoutSeconds = 60);
    ~ArtifactWeb() override;

    // Loads the viewer value (a path or a web address) unless it is what was loaded last.
    void show(const std::string& viewer);
    // What the view was last told to load (a URI).
    const std::string& loaded() const { return loaded_; }
    // The page's address now (after redirects and in-sheet links).
    std::string currentUri() const;
    bool loading() const;

    // Where a clicked link that leaves the sheet goes (default: the desktop's browser).
    std::function<void(const std::string& uri)> openOutside;

    WebKitWebView* webView() const { return view_; }

    // The C callbacks' entry points (not for other code).
    bool decidePolicy(void* decision, int type);
    void* createWindow(void* action);
    void loadChanged(int event);

private:
    void load(const std::string& uri);

    WebKitWebView* view_ = nullptr;
    std::string loaded_;
    double timeoutSeconds_;
    Timer timeout_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // weak guard for posted loads
};

}  // namespace tarvish
