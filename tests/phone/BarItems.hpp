#pragma once
// A bar item for the phone tests: its id, label and action (JSON text).
#include <string>

#include "core/BarItem.hpp"

namespace tarvish::test {

inline BarItem barItem(const std::string& id, const std::string& label, const std::string& action) {
    BarItem i;
    i.id = id;
    i.label = label;
    i.action = JSONValue::parse(action).value();
    return i;
}

}  // namespace tarvish::test
