/*
 * Finds a card's picture without waiting for the network: first the disk cache, where files are
 * named by their SHA-256, then the picture shipped under the card's id. A cache miss also starts a
 * download that tries the bases one after another and emits changed on success, so that listeners
 * can ask again. asked_ and failed_ keep repeated calls from starting the same download twice or
 * too soon.
 */
#include "core/CardPhotos.hpp"

#include <filesystem>

#include "platform/Paths.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/Crypto.hpp"
#include "platform/Http.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Image.hpp"

namespace tarvish {
namespace {

constexpr std::string_view catalogPath = "/api/catalog";
// A SHA-256 is 32 bytes, written as two hex digits per byte.
constexpr size_t hashLength = 64;
constexpr unsigned pictureFileMode = 0644;

// The base with every "/api/catalog" taken out, so that a catalog endpoint and a bare host
// give the same picture address.
std::string rootOf(std::string base) {
    // The search resumes at the same position because the erase moved the following text there:
    // "x/api/catalog/api/catalog" shrinks to "x" in two rounds.
    for (size_t at = base.find(catalogPath); at != std::string::npos; at = base.find(catalogPath, at))
        base.erase(at, catalogPath.size());
    return base;
}

// With a sha the bytes must match it, so a damaged cache file counts as a miss and is fetched
// again; a null sha skips that check.
std::optional<CardPhotos::Picture> readPicture(const std::string& path, const std::string* sha) {
    auto file = AtomicFile::read(path);
    if (file.state != AtomicFile::ReadState::ok) return std::nullopt;
    if (sha && Crypto::sha256Hex(file.bytes) != *sha) return std::nullopt;
    if (!Image::decodes(file.bytes)) return std::nullopt;
    return CardPhotos::Picture{std::move(file.bytes), path};
}

}  // namespace

CardPhotos& CardPhotos::shared() {
    static CardPhotos* photos = new CardPhotos();
    return *photos;
}

// alive_ is what the download callbacks watch through weak pointers: once it is gone, they stop
// instead of using this object.
CardPhotos::CardPhotos()
    : dir(Paths::tarvishDir() + "/catalog/images"),
      shippedDir(Paths::resources() + "/cards"),
      alive_(std::make_shared<CardPhotos*>(this)) {}

// Letting through just lowercase hex also keeps slashes and dots out of the file path and URL
// built from the hash.
bool CardPhotos::isHash(const std::string& text) {
    if (text.size() != hashLength) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<CardPhotos::Picture> CardPhotos::image(const std::string& id, const std::string& sha) {
    if (isHash(sha)) {
        if (auto cached = readPicture(dir + "/" + sha + ".jpg", &sha)) return cached;
        fetch(sha);
    }
    // The id names a file under the resources folder: keep it to one plain path component.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return std::nullopt;
    return readPicture(shippedDir + "/" + id + ".jpg", nullptr);
}

void CardPhotos::fetch(const std::string& sha) {
    if (asked_.count(sha)) return;
    if (auto last = failed_.find(sha); last != failed_.end() && MainQueue::now() - last->second <= retryAfterSeconds)
        return;
    asked_.insert(sha);
    get(sha, bases);
}

// Sends one request at a time. With bases A, B and C, a 404 from A calls this again with B and C,
// since A was removed before the request went out.
void CardPhotos::get(const std::string& sha, std::vector<std::string> rest) {
    while (!rest.empty()) {
        std::string url = rootOf(rest.front()) + "/api/catalog/images/" + sha + ".jpg";
        rest.erase(rest.begin());
        if (!Http::isWebUrl(url)) continue;
        std::weak_ptr<CardPhotos*> weak = alive_;
        std::string path = dir + "/" + sha + ".jpg";
        std::string folder = dir;
        Http::get({url, {}, downloadTimeout, false}, [weak, sha, path, folder, rest](Http::Response response) {
            if (weak.expired()) return;
            if (response.status != 200 || response.body.empty()) {
                if (auto alive = weak.lock()) (*alive)->get(sha, rest);
                return;
            }
            // Hashing, decoding and writing happen off the main thread.
            Background::run([weak, sha, path, folder, rest, body = std::move(response.body)] {
                bool stored = false;
                // A body with the wrong hash or one that doesn't decode is treated like a failed
                // request, and the next base gets its turn.
                if (Crypto::sha256Hex(body) == sha && Image::decodes(body)) {
                    std::error_code ec;
                    std::filesystem::create_directories(folder, ec);
                    (void)AtomicFile::write(path, body, pictureFileMode);  // a failed write only costs a later download
                    stored = true;
                }
                // Back to the main queue before touching the object, whose bookkeeping has no
                // lock.
                MainQueue::post([weak, sha, rest, stored] {
                    auto alive = weak.lock();
                    if (!alive) return;
                    if (stored) (*alive)->changed.emit();
                    else (*alive)->get(sha, rest);
                });
            });
        });
        return;
    }
    // No base is left: the hash leaves asked_ so that a later call may retry, once the wait
    // counted from this moment is over.
    asked_.erase(sha);
    failed_[sha] = MainQueue::now();
}

}  // namespace tarvish
