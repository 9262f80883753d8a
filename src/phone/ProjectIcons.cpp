#include "phone/ProjectIcons.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/SafeFile.hpp"

namespace tarvish::ProjectIcons {

namespace {

// Folders whose contents are dependencies or build output: never entered, never scored.
const std::set<std::string>& skipped() {
    static const std::set<std::string> names = {"node_modules", ".git",   ".build", "build", "Pods",        "DerivedData",
                                                ".next",        ".vercel", "vendor", ".venv", "dist.noindex"};
    return names;
}

struct Cache {
    std::map<std::string, std::string> answers;
    std::set<std::string> pending;
};

Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
bool startsWith(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }

struct Walk {
    int seen = 0;
    bool stopped = false;
    std::optional<std::string> best;
    int bestScore = 0;
    long long bestSize = 0;

    // One folder at `depth` (its entries are at depth + 1), names in a fixed order so that the
    // first of two equal candidates is always the same one.
    void folder(const std::string& path, int depth) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;  // hidden, and "." and ".."
            names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        const int entryDepth = depth + 1;
        for (const auto& name : names) {
            if (++seen > entryLimit) {
                stopped = true;
                return;
            }
            const std::string entry = path + "/" + name;
            if (skipped().count(name)) continue;
            if (entryDepth > deepest) continue;
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                folder(entry, entryDepth);
                if (stopped) return;
                continue;
            }
            // A link is neither followed nor a candidate; nor is anything but a regular file.
            if (!S_ISREG(st.st_mode)) continue;
            auto s = score(name, entry);
            if (!s) continue;
            const long long size = st.st_size;
            if (size <= 0 || size > largestFile) continue;
            if (!best || *s < bestScore || (*s == bestScore && size > bestSize)) {
                best = entry;
                bestScore = *s;
                bestSize = size;
            }
        }
    }
};

// Large pictures are decoded straight at the icon's size, so that a huge SVG or PNG never
// becomes a huge bitmap.
void atIconSize(GdkPixbufLoader* loader, int, int, gpointer) { gdk_pixbuf_loader_set_size(loader, side, side); }

}  // namespace

std::optional<int> score(const std::string& fileName, const std::string& path) {
    std::string name = fileName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool png = endsWith(name, ".png"), svg = endsWith(name, ".svg");
    if (path.find(".appiconset/") != std::string::npos && png) return 0;
    if (name == "apple-touch-icon.png") return 1;
    if (name == "icon.png" || name == "icon.svg" || name == "app-icon.png") return 2;
    if (startsWith(name, "favicon") && (svg || png)) return 3;
    if (name == "favicon.ico") return 4;
    if ((startsWith(name, "logo") || startsWith(name, "icon-")) && (png || svg)) return 5;
    return std::nullopt;
}

std::optional<std::string> find(const std::string& folder) {
    struct stat st {};
    // The project folder itself is the user's choice; links are refused only below it.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    Walk walk;
    walk.folder(folder, 0);
    return walk.best;
}

std::optional<std::string> encode(const std::string& file) {
    auto read = SafeFile::read(file, static_cast<std::size_t>(largestFile));
    if (!read.ok()) return std::nullopt;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(atIconSize), nullptr);
    const bool wrote =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(read.bytes.data()), read.bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<std::string> out;
    if (image && gdk_pixbuf_get_width(image) > 0) {
        GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
        GdkPixbuf* square = withAlpha ? gdk_pixbuf_scale_simple(withAlpha, side, side, GDK_INTERP_BILINEAR) : nullptr;
        gchar* png = nullptr;
        gsize length = 0;
        if (square && gdk_pixbuf_save_to_bufferv(square, &png, &length, "png", nullptr, nullptr, nullptr)) {
            gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png), length);
            out = std::string(text);
            g_free(text);
            g_free(png);
        }
        if (square) g_object_unref(square);
        if (withAlpha) g_object_unref(withAlpha);
    }
    g_object_unref(loader);
    return out;
}

sigc::signal<void(std::string)>& ready() {
    static auto* signal = new sigc::signal<void(std::string)>;
    return *signal;
}

std::string icon(const std::string& path, const std::function<bool(const std::string&)>& mayLook) {
    auto& c = cache();
    if (auto found = c.answers.find(path); found != c.answers.end()) return found->second;
    if (c.pending.count(path)) return {};
    gchar* standard = g_canonicalize_filename(path.c_str(), "/");
    const std::string folder = standard ? standard : path;
    g_free(standard);
    if (!mayLook || !mayLook(folder)) {
        c.answers[path] = "";
        return {};
    }
    c.pending.insert(path);
    Background::run([path] {
        auto best = find(path);
        std::string answer = best ? encode(*best).value_or("") : std::string();
        MainQueue::post([path, answer = std::move(answer)] {
            auto& c = cache();
            if (!c.pending.erase(path)) return;  // forgotten meanwhile
            c.answers[path] = answer;
            if (!answer.empty()) ready().emit(path);
        });
    });
    return {};
}

void forget() {
    cache().answers.clear();
    cache().pending.clear();
}

}  // namespace tarvish::ProjectIcons
