#include "hover/Grab.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Text.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"

namespace tarvish::Grab {

std::function<void(const std::string&)> pointerShare;

namespace {

// "." and ".." resolved and doubled separators dropped, lexically (links are not followed).
std::string standardized(const std::string& path) {
    std::string out = std::filesystem::path(path).lexically_normal().string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool isWebAddress(const std::string& t) {
    for (const char* scheme : {"https://", "http://"}) {
        const std::string s = scheme;
        if (t.rfind(s, 0) != 0) continue;
        if (t.size() == s.size()) return false;
        const char host = t[s.size()];
        if (host == '/' || host == '?' || host == '#') return false;
        return std::none_of(t.begin(), t.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    }
    return false;
}

}  // namespace

std::optional<Target> openTarget(const std::string& kind, const std::string& text,
                                 const std::optional<std::string>& cwd, const Looks& looks) {
    const std::string t = Text::trim(text);
    if (kind == "url") {
        if (!isWebAddress(t)) return std::nullopt;
        return Target{t, {}};
    }
    if (kind != "path" || t.empty() || !cwd) return std::nullopt;
    std::string p = t;
    if (p == "~" || p.rfind("~/", 0) == 0) p = looks.home + p.substr(1);
    if (p.empty() || p[0] != '/') {
        if (cwd->empty()) return std::nullopt;
        p = *cwd + "/" + p;
    }
    p = standardized(p);
    if (!looks.mayLook || !looks.mayLook(p) || !looks.exists || !looks.exists(p)) return std::nullopt;
    char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    Target out{uri, p};
    g_free(uri);
    return out;
}

std::optional<Target> openTarget(const std::string& kind, const std::string& text, const Session* session,
                                 std::function<bool(const std::string& path)> mayLook) {
    std::optional<std::string> cwd;
    if (session) cwd = session->cwd.get();
    Looks looks{g_get_home_dir(),
                [mayLook = std::move(mayLook)](const std::string& p) { return mayLook && mayLook(p); },
                [](const std::string& p) {
                    std::error_code ec;
                    return std::filesystem::exists(p, ec);
                }};
    return openTarget(kind, text, cwd, looks);
}

std::vector<std::string> shareTargets(const std::vector<std::string>& room,
                                      const std::function<bool(const std::string&)>& hasKey,
                                      const std::function<std::string(const std::string&)>& providerOf,
                                      const std::function<std::string(const std::string&)>& chosen) {
    std::vector<std::string> out = room;
    for (const char* provider : {"chatgpt", "grok", "gemini"}) {
        if (std::find(out.begin(), out.end(), provider) != out.end()) continue;
        const std::string p = providerOf(std::string(provider) + ":" + chosen(provider));
        if (p == "claude" || hasKey(p)) out.push_back(p);
    }
    return out;
}

std::vector<std::string> shareTargets(const Session* session) {
    if (!session) return {};
    return shareTargets(
        RoomStore::shared().room(Asker::storeKey(*session)), [](const std::string& p) { return GuestKeys::has(p); },
        [](const std::string& g) { return Guest::provider(g); }, [](const std::string& p) { return GuestModels::chosen(p); });
}

void shareAtPointer(const std::string& text) {
    if (pointerShare) pointerShare(text);
}

}  // namespace tarvish::Grab
