#include "setup/NewProject.hpp"

#include <glib.h>

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Trace.hpp"

namespace tarvish::NewProject {
namespace {

// base64url (RFC 4648 §5) with optional padding → bytes; none when it is not base64url.
std::optional<std::string> base64url(std::string text) {
    for (char& c : text) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
        else if (c == '+' || c == '/') return std::nullopt;
    }
    while (text.size() % 4 != 0) text += '=';
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || (c == '=' && i >= text.size() - 2);
        if (!ok) return std::nullopt;
    }
    gsize n = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &n);
    std::string out(reinterpret_cast<const char*>(bytes), n);
    g_free(bytes);
    return out;
}

std::optional<std::string> utf8(const std::optional<std::string>& bytes) {
    if (!bytes || !g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) return std::nullopt;
    return bytes;
}

}  // namespace

std::function<void(AppState&, const LorvaneBrief&)> openLorvaneBrief = [](AppState&, const LorvaneBrief& brief) {
    trace("brief: received for " + brief.folder + " (opening briefs comes with project setup)");
};

std::optional<LorvaneBrief> lorvaneBrief(const std::string& url, CoreEngine& engine) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
    if (!uri) return std::nullopt;
    std::optional<LorvaneBrief> out;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const char* query = g_uri_get_query(uri);
    if (scheme && g_ascii_strcasecmp(scheme, "tarvishmac") == 0 && host && std::string(host) == "open-brief" && query) {
        GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
        auto item = [params](const char* key) -> std::optional<std::string> {
            auto* v = params ? static_cast<const char*>(g_hash_table_lookup(params, key)) : nullptr;
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        auto claude = item("claude") ? utf8(base64url(*item("claude"))) : std::nullopt;
        auto prompt = item("prompt") ? utf8(base64url(*item("prompt"))) : std::nullopt;
        if (claude && !claude->empty() && prompt) {
            LorvaneBrief brief;
            brief.name = item("name").value_or("");
            if (brief.name.empty()) brief.name = "new-project";
            brief.folder = engine.projectFolder(item("folder").value_or(brief.name));
            brief.templateId = item("template").value_or("");
            brief.claudeMD = *claude;
            brief.prompt = *prompt;
            out = brief;
        }
        if (params) g_hash_table_unref(params);
    }
    g_uri_unref(uri);
    return out;
}

}  // namespace tarvish::NewProject
