/*
 * An allowed URL in the configuration replaces the whole service list; a missing, non-text or
 * disallowed one leaves it as given.
 */
#include "core/ServiceSites.hpp"

#include "platform/Http.hpp"

namespace tarvish::ServiceSites {

std::vector<std::string> bases(const JSONValue& config, const char* key, const std::vector<std::string>& serviceURLs) {
    if (auto configured = config.stringAt(key); configured && Http::isAllowedUrl(*configured)) return {*configured};
    return serviceURLs;
}

}  // namespace tarvish::ServiceSites
