#pragma once
// CatalogStore keeps the signed catalog of tools: the cached copy is loaded into the core
// script at start-up and a fresh one is fetched in the background. This is the part the central
// state needs; the catalog work fills in fetching, checking and caching. Owned by AppState.
// Main thread.
#include <memory>

namespace tarvish {

class AppState;

class CatalogStore {
public:
    explicit CatalogStore(std::weak_ptr<AppState> app) : app_(std::move(app)) {}
    // Loads the cached catalog, when there is one, into the core script.
    void loadCached() {}
    // Fetches the catalog from the service in the background.
    void refresh() {}

private:
    std::weak_ptr<AppState> app_;
};

}  // namespace tarvish
