#pragma once
// Credentials keeps the values of developer tools' environment keys (API keys, tokens) in the
// desktop keyring: one item per variable name under the service "dev.tarvish.credentials",
// labelled "Tarvish: <name>". Commands of the tool that needs them get them in their
// environment. Stateless; calls are asynchronous (a locked keyring may ask to be unlocked) and
// complete once on the main thread. A value never reaches the trace log or an error text.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/TarvishError.hpp"

namespace tarvish::Credentials {

inline constexpr const char* service = "dev.tarvish.credentials";

// Stores the value under the name, replacing the item stored before under that name (which
// survives when the store fails). Failure: "Couldn't save to the keyring (<code>)".
void set(const std::string& name, const std::string& value, std::function<void(Status)> done);

// The stored value; nullopt when there is none or the keyring cannot be read.
void get(const std::string& name, std::function<void(std::optional<std::string>)> done);

// The stored values of those names; names without a value are left out.
void environment(const std::vector<std::string>& names,
                 std::function<void(std::map<std::string, std::string>)> done);

}  // namespace tarvish::Credentials
