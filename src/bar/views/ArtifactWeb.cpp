#include "bar/views/ArtifactWeb.hpp"

#include <webkit/webkit.h>

#include "bar/ArtifactSheet.hpp"
#include "platform/Desktop.hpp"
#include "platform/Guarded.hpp"
#include "platform/Log.hpp"

namespace tarvish {

namespace {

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
    // Our own reference: the view outlives its box's disposal until this object is gone.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_user_agent(settings, ArtifactSheet::userAgent);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    GtkWidget* w = GTK_WIDGET(view_);
    gtk_widget_set_hexpand(w, TRUE);
    gtk_widget_set_vexpand(w, TRUE);
    gtk_box_append(GTK_BOX(gobj()), w);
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
        webkit_web_view_stop_loading(view_);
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
    webkit_web_view_load_uri(view_, uri.c_str());
}

std::string ArtifactWeb::currentUri() const {
    const char* u = webkit_web_view_get_uri(view_);
    return u ? u : "";
}

bool ArtifactWeb::loading() const { return webkit_web_view_is_loading(view_); }

bool ArtifactWeb::decidePolicy(void* d, int type) {
    auto* decision = static_cast<WebKitPolicyDecision*>(d);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;  // WebKit's own handling
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* u = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string uri = u ? u : "";
    if (ArtifactSheet::decide(clicked, uri, loaded_) == ArtifactSheet::Decision::allow) {
        webkit_policy_decision_use(decision);
        return true;
    }
    webkit_policy_decision_ignore(decision);
    if (openOutside) openOutside(uri);
    return true;
}

void* ArtifactWeb::createWindow(void* a) {
    // No new window: a page's pop-up (a sign-in, a target="_blank" link) loads right here.
    auto* action = static_cast<WebKitNavigationAction*>(a);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* u = request ? webkit_uri_request_get_uri(request) : nullptr;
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
            if (webkit_web_view_is_loading(view_)) webkit_web_view_stop_loading(view_);
        });
    } else if (event == WEBKIT_LOAD_FINISHED) {
        timeout_.cancel();
    }
}

}  // namespace tarvish
