#include "bar/views/ArtifactWeb.hpp"

// Types and constants only: the functions are looked up in the library when the first sheet
// opens (WebKitCalls), so that starting the application never loads WebKit.
#include <webkit/webkit.h>

#include "platform/Desktop.hpp"
#include "platform/Guarded.hpp"
#include "platform/LateLibrary.hpp"
#include "platform/Log.hpp"
#include "sessions/ArtifactSheet.hpp"

namespace tarvish {

namespace {

// The WebKit functions the sheet calls, from the library loaded on first use; null when the
// library or one of them is missing (the sheet then stays empty and the log says why).
struct WebKitCalls {
    decltype(&webkit_web_view_new) webViewNew = nullptr;
    decltype(&webkit_web_view_set_background_color) setBackgroundColor = nullptr;
    decltype(&webkit_web_view_get_settings) getSettings = nullptr;
    decltype(&webkit_settings_set_user_agent) setUserAgent = nullptr;
    decltype(&webkit_web_view_stop_loading) stopLoading = nullptr;
    decltype(&webkit_web_view_load_uri) loadUri = nullptr;
    decltype(&webkit_web_view_get_uri) getUri = nullptr;
    decltype(&webkit_web_view_is_loading) isLoading = nullptr;
    decltype(&webkit_navigation_policy_decision_get_navigation_action) navigationAction = nullptr;
    decltype(&webkit_navigation_action_get_navigation_type) navigationType = nullptr;
    decltype(&webkit_navigation_action_get_request) request = nullptr;
    decltype(&webkit_uri_request_get_uri) requestUri = nullptr;
    decltype(&webkit_policy_decision_use) use = nullptr;
    decltype(&webkit_policy_decision_ignore) ignore = nullptr;
};

const WebKitCalls* webkit() {
    static const WebKitCalls* calls = []() -> const WebKitCalls* {
        // Kept loaded for the rest of the process: WebKit cannot be unloaded.
        static WebKitCalls c;
        LateLibrary lib(TARVISH_WEBKIT_LIBRARY, "artifact sheet");
        lib.get("webkit_web_view_new", c.webViewNew).get("webkit_web_view_get_settings", c.getSettings);
        lib.get("webkit_web_view_set_background_color", c.setBackgroundColor);
        lib.get("webkit_settings_set_user_agent", c.setUserAgent).get("webkit_web_view_load_uri", c.loadUri);
        lib.get("webkit_web_view_stop_loading", c.stopLoading).get("webkit_web_view_get_uri", c.getUri);
        lib.get("webkit_web_view_is_loading", c.isLoading);
        lib.get("webkit_navigation_policy_decision_get_navigation_action", c.navigationAction);
        lib.get("webkit_navigation_action_get_navigation_type", c.navigationType);
        lib.get("webkit_navigation_action_get_request", c.request).get("webkit_uri_request_get_uri", c.requestUri);
        lib.get("webkit_policy_decision_use", c.use).get("webkit_policy_decision_ignore", c.ignore);
        return lib.complete() ? &c : nullptr;
    }();
    return calls;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
    return guarded("artifact page decision", FALSE, [&]() -> gboolean {
        return static_cast<ArtifactWeb*>(self)->decidePolicy(decision, static_cast<int>(type)) ? TRUE : FALSE;
    });
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    return guarded("artifact page window", static_cast<GtkWidget*>(nullptr), [&] {
        return static_cast<GtkWidget*>(static_cast<ArtifactWeb*>(self)->createWindow(action));
    });
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    guarded("artifact page load", [&] { static_cast<ArtifactWeb*>(self)->loadChanged(static_cast<int>(event)); });
}

}  // namespace

ArtifactWeb::ArtifactWeb(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {
    const WebKitCalls* wk = webkit();
    if (wk) {
        // Our own reference: the view outlives its box's disposal until this object is gone.
        view_ = reinterpret_cast<WebKitWebView*>(g_object_ref_sink(wk->webViewNew()));
        GdkRGBA clear{0, 0, 0, 0};
        wk->setBackgroundColor(view_, &clear);
        wk->setUserAgent(wk->getSettings(view_), ArtifactSheet::userAgent);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
        GtkWidget* w = GTK_WIDGET(view_);
        gtk_widget_set_hexpand(w, TRUE);
        gtk_widget_set_vexpand(w, TRUE);
        gtk_box_append(GTK_BOX(gobj()), w);
    }
    openOutside = [](const std::string& uri) {
        Desktop::openUri(uri, [uri](Status s) {
            if (!s.ok()) systemLog("Tarvish artifact sheet: could not open a link: " + s.error().message);
        });
    };
}

ArtifactWeb::~ArtifactWeb() {
    timeout_.cancel();
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        webkit()->stopLoading(view_);
        g_object_unref(view_);
    }
}

void ArtifactWeb::show(const std::string& viewer) {
    std::string uri = ArtifactSheet::loadUri(viewer);
    if (uri.empty() || uri == loaded_) return;
    loaded_ = uri;
    load(uri);
}

void ArtifactWeb::load(const std::string& uri) {
    // A file page may read its neighbours (pictures, scripts of the same folder): WebKit lets
    // a file: page load resources of its folder; nothing wider is switched on.
    if (view_) webkit()->loadUri(view_, uri.c_str());
}

std::string ArtifactWeb::currentUri() const {
    const char* u = view_ ? webkit()->getUri(view_) : nullptr;
    return u ? u : "";
}

bool ArtifactWeb::loading() const { return view_ && webkit()->isLoading(view_); }

bool ArtifactWeb::decidePolicy(void* d, int type) {
    const WebKitCalls* wk = webkit();
    auto* decision = static_cast<WebKitPolicyDecision*>(d);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;  // WebKit's own handling
    WebKitNavigationAction* action = wk->navigationAction(reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
    bool clicked = wk->navigationType(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    WebKitURIRequest* request = wk->request(action);
    const char* u = request ? wk->requestUri(request) : nullptr;
    std::string uri = u ? u : "";
    if (ArtifactSheet::decide(clicked, uri, loaded_) == ArtifactSheet::Decision::allow) {
        wk->use(decision);
        return true;
    }
    wk->ignore(decision);
    if (openOutside) openOutside(uri);
    return true;
}

void* ArtifactWeb::createWindow(void* a) {
    // No new window: a page's pop-up (a sign-in, a target="_blank" link) loads right here.
    auto* action = static_cast<WebKitNavigationAction*>(a);
    WebKitURIRequest* request = webkit()->request(action);
    const char* u = request ? webkit()->requestUri(request) : nullptr;
    if (u && *u) {
        std::string uri = u;
        MainQueue::post([weak = std::weak_ptr<bool>(alive_), this, uri] {
            if (weak.lock()) load(uri);
        });
    }
    return nullptr;
}

void ArtifactWeb::loadChanged(int event) {
    if (event == WEBKIT_LOAD_STARTED) {
        // A load that never finishes is stopped; the sheet then shows what arrived, and can be closed.
        timeout_ = MainQueue::after(timeoutSeconds_, [this] {
            if (webkit()->isLoading(view_)) webkit()->stopLoading(view_);
        });
    } else if (event == WEBKIT_LOAD_FINISHED) {
        timeout_.cancel();
    }
}

}  // namespace tarvish
