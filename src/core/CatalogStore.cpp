/*
 * Takes a signed catalog envelope from the cache file or from a service answer, checks it and
 * hands its catalog text to the host's loader. Both ways go through verify, then newer against the
 * version the host reports, then apply; only a fetched envelope is written to the cache, and only
 * after the loader took it. refresh chooses the list of bases and fetch walks it one request at a
 * time: an answer either ends the walk with one refreshed signal or starts the next base.
 */
#include "core/CatalogStore.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "core/CardPhotos.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/Http.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"

namespace tarvish {
namespace {

constexpr const char* catalogPath = "/api/catalog";
constexpr const char* defaultChannel = "stable";
// The maker's publisher key. A setting, so that a build for another publisher (or a test run)
// changes it without a code change.
constexpr const char* makerPublicKey = "SH5BQJNUPR9Ya7fKGwipkJM/yUMUn62QpdBDVNwzbFQ=";
constexpr const char* makerMainBase = "https://tarvish.dev";
constexpr const char* makerSecondBase = "https://services.tarvish.dev";
constexpr unsigned cacheFileMode = 0644;

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One dotted piece: a decimal integer with an optional sign; anything else (or too large) is 0.
long long piece(std::string_view text) {
    // from_chars reads a minus sign but not a plus, so the plus is taken off first: "+3" gives 3.
    // "3-beta" gives 0, because the reading stops before the end of the piece.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Empty pieces are skipped, so "1..2" gives 1 and 2, and the empty text gives no pieces at all.
// After the last piece start is one past the size, which ends the loop.
std::vector<long long> pieces(const std::string& version) {
    std::vector<long long> out;
    size_t start = 0;
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string::npos) dot = version.size();
        if (dot > start) out.push_back(piece(std::string_view(version).substr(start, dot - start)));
        start = dot + 1;
    }
    return out;
}

}  // namespace

// ----- Envelope ---------------------------------------------------------------------------

std::optional<CatalogStore::Envelope> CatalogStore::Envelope::decode(const JSONValue& value) {
    if (!value.isObject()) return std::nullopt;
    auto required = [&](const char* key) -> std::optional<std::string> {
        auto member = value[key];
        return member ? member->string() : std::nullopt;
    };
    // An optional key may be absent or null; present with any other case, the envelope is broken.
    bool broken = false;
    auto optional = [&](const char* key) -> std::optional<std::string> {
        auto member = value[key];
        if (!member || member->isNull()) return std::nullopt;
        if (!member->string()) broken = true;
        return member->string();
    };
    Envelope e;
    auto schema = required("schema"), version = required("version"), minApp = required("min_app"),
         catalog = required("catalog_json"), sha = required("sha256"), signature = required("signature");
    // This asks only whether each key held text; an empty text passes here and is left to verify.
    if (!schema || !version || !minApp || !catalog || !sha || !signature) return std::nullopt;
    e.schema = *schema;
    e.version = *version;
    e.minApp = *minApp;
    e.catalogJson = *catalog;
    e.sha256 = *sha;
    e.signature = *signature;
    e.channel = optional("channel");
    e.keyId = optional("key_id");
    if (broken) return std::nullopt;
    return e;
}

std::optional<CatalogStore::Envelope> CatalogStore::Envelope::parse(std::string_view text) {
    auto value = JSONValue::parse(text);
    if (!value) return std::nullopt;
    return decode(*value);
}

JSONValue CatalogStore::Envelope::encode() const {
    JSONValue v = JSONValue::object({{"schema", schema}, {"version", version}, {"min_app", minApp}});
    if (channel) v = v.with("channel", *channel);
    v = v.with("catalog_json", catalogJson).with("sha256", sha256).with("signature", signature);
    if (keyId) v = v.with("key_id", *keyId);
    return v;
}

// ----- The store --------------------------------------------------------------------------

CatalogStore::CatalogStore(Host host)
    : appVersion(TARVISH_VERSION),
      cacheFile(Paths::tarvishDir() + "/catalog/envelope.json"),
      host_(std::move(host)),
      alive_(std::make_shared<CatalogStore*>(this)) {
    // newer counts an empty version as 0, so without this every envelope with a min_app above 0
    // would be refused.
    if (appVersion.empty()) appVersion = "0.1.0";
}

CatalogStore::~CatalogStore() = default;

std::string CatalogStore::publicKeyB64() {
    const char* debug = std::getenv("TARVISH_DEBUG");
    const char* override = std::getenv("TARVISH_CATALOG_PUBKEY");
    if (debug && std::string_view(debug) == "1" && override && *override) return override;
    return Defaults::shared().getString("catalogPublicKey", makerPublicKey);
}

std::vector<std::string> CatalogStore::builtInBases() {
    std::vector<std::string> bases;
    if (auto setting = Defaults::shared().get("serviceBases"); setting && setting->arrayItems()) {
        for (const auto& b : *setting->arrayItems())
            if (auto text = b.string()) bases.push_back(*text);
        // A setting that is an array wins even when it holds no text. The list is then empty and
        // fetch ends with "no catalog" instead of turning to the built-in hosts.
        return bases;
    }
    return {makerMainBase, makerSecondBase};
}

// Compares piece by piece as numbers, with missing pieces as 0. "1.10" is newer than "1.9" because
// 10 > 9, while "1.2" and "1.2.0" are equal, so neither is newer. An empty version, as from a host
// without a catalog, is older than anything above 0.
bool CatalogStore::newer(const std::string& a, const std::string& than) {
    auto left = pieces(a), right = pieces(than);
    size_t n = std::max(left.size(), right.size());
    for (size_t i = 0; i < n; ++i) {
        long long l = i < left.size() ? left[i] : 0, r = i < right.size() ? right[i] : 0;
        if (l != r) return l > r;
    }
    return false;
}

// The signature covers the catalog text alone. The version and min_app beside it in the envelope
// are therefore compared at the end with those inside the signed text, and a value missing there
// counts as a difference.
std::optional<std::string> CatalogStore::verify(const Envelope& e, const std::string& publicKeyB64) const {
    if (e.schema != envelopeSchema) return "unknown envelope schema";
    auto key = Crypto::base64Decode(publicKeyB64);
    if (publicKeyB64.empty() || !key || !Crypto::isEd25519PublicKey(*key)) return "no publisher key";
    // A key id is the first 8 hexadecimal digits of the SHA-256 of the decoded key bytes, not of
    // their base64 text. An envelope without one goes straight on to the hash and signature
    // checks.
    if (e.keyId && lower(*e.keyId) != Crypto::sha256Hex(*key).substr(0, 8)) return "signed with a different key";
    if (Crypto::sha256Hex(e.catalogJson) != lower(e.sha256)) return "sha256 mismatch";
    auto signature = Crypto::base64Decode(e.signature);
    if (!signature || !Crypto::ed25519Verify(*key, *signature, e.catalogJson)) return "bad signature";
    if (newer(e.minApp, appVersion)) return "needs a newer Tarvish (" + e.minApp + ")";
    auto catalog = JSONValue::parse(e.catalogJson);
    if (!catalog || catalog->stringAt("version") != e.version || catalog->stringAt("min_app") != e.minApp)
        return "envelope and catalog disagree";
    return std::nullopt;
}

// The notice goes out only after the loader has answered true, so whoever receives it can already
// ask for the new catalog. A host without a loader counts as a refusal.
bool CatalogStore::apply(const Envelope& e, const std::string& source) {
    if (!host_.loadCatalog || !host_.loadCatalog(e.catalogJson)) return false;
    if (host_.catalogChanged) host_.catalogChanged(e.version, source);
    return true;
}

void CatalogStore::loadCached() {
    auto file = AtomicFile::read(cacheFile);
    if (file.state != AtomicFile::ReadState::ok) return;
    auto envelope = Envelope::parse(file.bytes);
    // verify answers with a reason when it refuses, so a value here means stop. The cached
    // envelope is checked again at each load, because the key setting, the application version or
    // the file may have changed since it was written.
    if (!envelope || verify(*envelope, publicKeyB64())) return;
    std::string held = host_.catalogVersion ? host_.catalogVersion() : "";
    if (newer(envelope->version, held)) apply(*envelope, "cache");
}

// raw must be the very body that e was parsed from, since raw is what the next loadCached will
// parse and verify.
std::optional<std::string> CatalogStore::accept(const Envelope& e, const std::string& raw) {
    if (auto reason = verify(e, publicKeyB64())) {
        systemLog("Tarvish catalog refused: " + *reason);
        return reason;
    }
    std::string held = host_.catalogVersion ? host_.catalogVersion() : "";
    if (!newer(e.version, held)) return "not newer";
    if (!apply(e, "remote")) return "engine refused catalog";
    // The catalog is in use from here on, so a cache that cannot be written is only traced and the
    // answer still says that the envelope was taken.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(cacheFile).parent_path(), ec);
    // The cache holds the body exactly as the service sent it, so its signature stays checkable.
    if (auto written = AtomicFile::write(cacheFile, raw, cacheFileMode); !written.ok())
        trace("catalog: cache not written: " + written.error().message);
    return std::nullopt;
}

// With an empty publisher key no request is made and refreshed is not emitted.
void CatalogStore::refresh() {
    if (publicKeyB64().empty()) return;
    JSONValue config = host_.config ? host_.config() : JSONValue();
    std::vector<std::string> bases;
    if (auto chosen = config.stringAt("catalogURL")) {
        // A configured URL replaces the whole list, so no other base is tried after it. It may be
        // a plain base or the full endpoint; fetch adds the path only when it is not there.
        bases = {*chosen};
    } else {
        if (host_.serviceURLs) bases = host_.serviceURLs();
        if (bases.empty()) bases = builtInBases();
    }
    // The pictures get their copy before the next line moves the list away.
    CardPhotos::shared().bases = bases;
    fetch(std::move(bases));
}

void CatalogStore::fetch(std::vector<std::string> bases) {
    while (!bases.empty()) {
        std::string base = bases.front();
        bases.erase(bases.begin());
        std::string endpoint = endsWith(base, catalogPath) ? base : base + catalogPath;
        JSONValue config = host_.config ? host_.config() : JSONValue();
        std::string channel = config.stringAt("catalogChannel").value_or(defaultChannel);
        auto url = Http::withQuery(endpoint, {{"channel", channel}, {"app", appVersion}});
        // The base has already left the list, so an address that cannot be built just moves the
        // loop on to the next one.
        if (!url) continue;
        Http::Request request{*url, {{"User-Agent", "Tarvish/" + appVersion}}, fetchTimeout, true};
        std::weak_ptr<CatalogStore*> weak = alive_;
        // The handler takes the bases not yet tried, which leaves the local list empty; the walk
        // goes on from the handler, not from this loop.
        Http::get(request, [weak, rest = std::move(bases)](Http::Response response) {
            auto alive = weak.lock();
            if (!alive) return;
            CatalogStore& store = **alive;
            // An envelope that parses ends the walk even when accept refuses it. A 200 with any
            // other body falls through to the next base, as do other statuses.
            if (response.status == 200) {
                if (auto envelope = Envelope::parse(response.body)) {
                    store.refreshed.emit(store.accept(*envelope, response.body));
                    return;
                }
            } else if (response.status == 204) {
                store.refreshed.emit(std::string("nothing new"));
                return;
            }
            store.fetch(rest);
        });
        return;
    }
    // This is also reached when the list was empty from the start; the signal then fires before
    // refresh returns.
    refreshed.emit(std::string("no catalog"));
}

}  // namespace tarvish
