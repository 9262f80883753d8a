#pragma once
// ToolStatus is a developer tool's state as the application last saw it: missing or needing a
// sign-in (each with a hint the user can act on), unknown, being checked, or ready. A value type.
#include <string>

namespace tarvish {

struct ToolStatus {
    enum class Kind { unknown, checking, missing, needsAuth, ready };
    Kind kind = Kind::unknown;
    std::string hint;  // only for missing and needsAuth

    static ToolStatus unknown() { return {Kind::unknown, {}}; }
    static ToolStatus checking() { return {Kind::checking, {}}; }
    static ToolStatus missing(std::string hint) { return {Kind::missing, std::move(hint)}; }
    static ToolStatus needsAuth(std::string hint) { return {Kind::needsAuth, std::move(hint)}; }
    static ToolStatus ready() { return {Kind::ready, {}}; }

    bool operator==(const ToolStatus&) const = default;
};

}  // namespace tarvish
