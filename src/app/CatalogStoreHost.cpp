#include "app/CatalogStoreHost.hpp"

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"

namespace tarvish {

CatalogStore::Host catalogStoreHost(std::weak_ptr<AppState> app) {
    CatalogStore::Host host;
    host.catalogVersion = [app] {
        auto a = app.lock();
        return a ? a->engine().catalogVersion() : std::string();
    };
    host.loadCatalog = [app](const std::string& json) {
        auto a = app.lock();
        if (!a) return false;
        auto answer = a->engine().loadCatalog(json);
        return answer.boolAt("ok") == true;
    };
    host.serviceURLs = [app] {
        auto a = app.lock();
        return a ? a->engine().serviceURLs() : std::vector<std::string>();
    };
    host.config = [app] {
        auto a = app.lock();
        return a ? a->config() : JSONValue::object();
    };
    host.catalogChanged = [app](const std::string& version, const std::string& source) {
        if (auto a = app.lock()) a->catalogChanged(version, source);
    };
    return host;
}

}  // namespace tarvish
