#pragma once
// The catalog store's link to the rest of the application (CatalogStore::Host): the core
// script's catalog calls, the configuration and the central state's notice, all through a weak
// reference to AppState, so a store outliving the state answers "none" and tells nobody.
#include <memory>

#include "core/CatalogStore.hpp"

namespace tarvish {

class AppState;

CatalogStore::Host catalogStoreHost(std::weak_ptr<AppState> app);

}  // namespace tarvish
