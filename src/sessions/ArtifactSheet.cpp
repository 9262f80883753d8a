/*
 * Decides what an artifact viewer may show and how it is presented. A viewer is a string holding
 * either a web address or an absolute file path, and most functions branch on that first. Local
 * files are judged by extension, file type and resolved path; clicked links are judged by scheme,
 * host and the page they were clicked on. The functions keep no state between calls.
 */
#include "sessions/ArtifactSheet.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/Privacy.hpp"
#include "platform/Text.hpp"

namespace tarvish::ArtifactSheet {

namespace {

constexpr const char* kinds[] = {"html", "htm", "svg", "png", "jpg", "jpeg", "gif",
                                 "webp", "heic", "pdf", "mp4", "mov", "m4v"};

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The extension of the last path component, lower-cased; "" when it has none.
std::string extension(const std::string& path) {
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".png" gives "", while "a.tar.PNG"
    // gives "png".
    if (dot == std::string::npos || dot == 0) return {};
    return lower(name.substr(dot + 1));
}

bool isWeb(const std::string& viewer) {
    std::string l = lower(viewer.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

struct Parts {
    std::string scheme;
    std::string host;
};

std::optional<Parts> parse(const std::string& uri) {
    GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!u) return std::nullopt;
    Parts p;
    if (const char* s = g_uri_get_scheme(u)) p.scheme = lower(s);
    if (const char* h = g_uri_get_host(u)) p.host = h;
    // The getters return pointers into u, so it is released only after both strings are copied.
    g_uri_unref(u);
    return p;
}

}  // namespace

bool isTemp(const std::string& path) {
    std::string p = Privacy::standardize(path);
    // The closing slash keeps "/tmpfiles/a.png" from counting as "/tmp/".
    for (const char* prefix : {"/tmp/", "/private/tmp/", "/var/folders/", "/private/var/folders/"})
        if (p.rfind(prefix, 0) == 0) return true;
    return false;
}

bool shows(const std::string& path, const MayLook& mayLook) {
    std::string ext = extension(path);
    if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; })) return false;
    struct stat st {};
    // stat follows links, so a link to a regular file passes, while a folder named "x.png"
    // doesn't.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string real = Privacy::resolve(path);
    if (real.empty() || real[0] != '/') return false;
    // Both checks get the resolved path, so a link is judged by where it leads.
    return mayLook(real) || isTemp(real);
}

std::string loadUri(const std::string& viewer) {
    if (isWeb(viewer)) return viewer;
    if (viewer.empty() || viewer[0] != '/') return {};
    std::string real = Privacy::resolve(viewer);
    return Text::takeGString(g_filename_to_uri(real.c_str(), nullptr, nullptr));
}

std::string icon(const std::string& viewer) {
    // Tested before the extension, so a web address ending in ".png" still gets the window icon.
    if (isWeb(viewer)) return "macwindow";
    std::string ext = extension(viewer);
    for (const char* p : {"png", "jpg", "jpeg", "gif", "webp", "heic", "svg"})
        if (ext == p) return "photo";
    if (ext == "pdf") return "doc.richtext";
    if (ext == "mp4" || ext == "mov" || ext == "m4v") return "play.rectangle";
    return "macwindow";
}

std::string title(const std::string& viewer) {
    if (isWeb(viewer)) return "Artifact";
    auto slash = viewer.rfind('/');
    return slash == std::string::npos ? viewer : viewer.substr(slash + 1);
}

bool staysInSheet(const std::string& host) {
    const std::string claude = claudeHost;
    if (host == claude) return true;
    // The dot is part of the comparison: for "example.org", "a.example.org" matches but
    // "badexample.org" doesn't. The length test comes first so the subtraction can't wrap.
    if (host.size() > claude.size() + 1 && host.compare(host.size() - claude.size() - 1, std::string::npos,
                                                         "." + claude) == 0)
        return true;
    return host == googleSignInHost || host == appleSignInHost;
}

Decision decide(bool clickedLink, const std::string& uri, const std::string& loaded) {
    if (!clickedLink || uri.empty()) return Decision::allow;
    auto link = parse(uri);
    if (!link || (link->scheme != "http" && link->scheme != "https")) return Decision::allow;
    auto from = parse(loaded);
    if (from && from->scheme == "https" && staysInSheet(link->host)) return Decision::allow;
    return Decision::openInBrowser;
}

}  // namespace tarvish::ArtifactSheet
