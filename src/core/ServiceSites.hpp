#pragma once
// ServiceSites picks the addresses of the maker's services for the minimum-version check and
// the usage events: an address set in the configuration under the service's key, when it is
// https or http to the loopback address, else the service bases the core script lists. Pure.
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::ServiceSites {

// The configuration keys: the website (minimum versions) and the usage service.
inline constexpr const char* siteKey = "siteURL";
inline constexpr const char* usageKey = "usageURL";

std::vector<std::string> bases(const JSONValue& config, const char* key, const std::vector<std::string>& serviceURLs);

}  // namespace tarvish::ServiceSites
