#pragma once
// CatalogStore decides whether a catalog (the tools, presets and template cards the core script
// works from) may reach the core script. The publisher signs each catalog; an envelope is taken
// only when it is the publisher's own (Ed25519 over the catalog text), unchanged (SHA-256),
// meant for this application version and newer than what the script holds. The last accepted
// envelope is kept byte for byte in <data folder>/catalog/envelope.json, loaded at start, and
// the maker's service is asked for a newer one once per launch.
//
// Owned by the application (one instance, made during boot); what it needs of the application
// comes through its Host (app/CatalogStoreHost makes the application's). Main thread; the
// network answer comes back on the main loop and finds the store through a weak token, so a
// store destroyed while a request is out is simply not called.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "platform/JSONValue.hpp"

namespace tarvish {

class CatalogStore {
public:
    // The signed envelope; every value is text.
    struct Envelope {
        std::string schema;
        std::string version;
        std::string minApp;
        std::optional<std::string> channel;
        std::string catalogJson;
        std::string sha256;
        std::string signature;
        std::optional<std::string> keyId;

        // nullopt when a required key is missing or any value is not text.
        static std::optional<Envelope> decode(const JSONValue& value);
        static std::optional<Envelope> parse(std::string_view text);
        JSONValue encode() const;  // the keys in their fixed order, absent optionals left out
    };

    // What the store needs of the rest of the application: the core script's catalog calls,
    // the configuration and the central state's notice. hostFor(app) reaches them through the
    // central state, holding it weakly.
    struct Host {
        std::function<std::string()> catalogVersion;                  // "" when none
        std::function<bool(const std::string& catalogJson)> loadCatalog;  // the script's `ok`
        std::function<std::vector<std::string>()> serviceURLs;
        std::function<JSONValue()> config;
        std::function<void(const std::string& version, const std::string& source)> catalogChanged;
    };

    static constexpr const char* envelopeSchema = "tarvish.catalog-envelope/1";
    static constexpr double fetchTimeoutSeconds = 10;

    explicit CatalogStore(Host host);
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // The short version of this build ("0.1.0").
    std::string appVersion;
    // <data folder>/catalog/envelope.json
    std::string cacheFile;
    double fetchTimeout = fetchTimeoutSeconds;

    // Puts the cached envelope into the script when it is valid and newer; silent otherwise.
    void loadCached();
    // Asks the service bases for a newer envelope; returns at once.
    void refresh();
    // Nothing when the envelope passes, else the reason.
    std::optional<std::string> verify(const Envelope& envelope, const std::string& publicKeyB64) const;
    // Verifies, compares, applies and caches a fetched envelope; nothing when it was taken.
    std::optional<std::string> accept(const Envelope& envelope, const std::string& raw);
    bool apply(const Envelope& envelope, const std::string& source);
    static bool newer(const std::string& a, const std::string& than);

    // The publisher key as base64 text: TARVISH_CATALOG_PUBKEY when TARVISH_DEBUG is "1" and it
    // is not empty, else the setting "catalogPublicKey" (by default the maker's key).
    static std::string publicKeyB64();
    // The service bases used when neither the configuration nor the script names any: the
    // setting "serviceBases", by default the maker's two hosts.
    static std::vector<std::string> builtInBases();

    // Emitted once when a refresh ends: the refusal reason of the fetched envelope, nothing
    // when it was taken, "nothing new" after a 204, "no catalog" when no base had one.
    sigc::signal<void(std::optional<std::string>)> refreshed;

private:
    void fetch(std::vector<std::string> bases);

    Host host_;
    std::shared_ptr<CatalogStore*> alive_;
};

}  // namespace tarvish
