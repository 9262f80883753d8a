#pragma once
// CardPhotos turns a template card's id and picture hash (the SHA-256 of the picture's bytes)
// into a picture: its own cache in <data folder>/catalog/images when the cached file still
// matches the hash, else the picture shipped among the resources (cards/<id>.jpg) while a
// download from the maker's service runs in the background. Only bytes that match their hash
// and decode as a picture are ever stored.
//
// One shared instance (shared()), made on first use. Main thread; downloads are checked and
// written on Background and report back through the main loop to a weak token.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

namespace tarvish {

class CardPhotos {
public:
    // A picture's encoded bytes (JPEG or another format the desktop draws) and where they
    // came from; the view makes a texture of the bytes.
    struct Picture {
        std::string bytes;
        std::string path;
    };

    static constexpr double downloadTimeoutSeconds = 15;
    static constexpr double retryAfterSeconds = 600;

    static CardPhotos& shared();
    CardPhotos();
    CardPhotos(const CardPhotos&) = delete;
    CardPhotos& operator=(const CardPhotos&) = delete;

    // The service bases, tried in order; the catalog store replaces them before it fetches.
    std::vector<std::string> bases;
    // <data folder>/catalog/images; a picture is stored there as <hash>.jpg.
    std::string dir;
    // Where the pictures shipped with the application are: <resources>/cards.
    std::string shippedDir;
    double downloadTimeout = downloadTimeoutSeconds;

    // Never waits for the network.
    std::optional<Picture> image(const std::string& id, const std::string& sha);
    // Exactly 64 lower-case hexadecimal digits.
    static bool isHash(const std::string& text);

    // Emitted on the main thread each time a downloaded picture has been stored.
    sigc::signal<void()> changed;

private:
    void fetch(const std::string& sha);
    void get(const std::string& sha, std::vector<std::string> rest);

    std::set<std::string> asked_;            // downloads started this run (until all bases failed)
    std::map<std::string, double> failed_;   // hash → when every base last failed (MainQueue::now)
    std::shared_ptr<CardPhotos*> alive_;
};

}  // namespace tarvish
