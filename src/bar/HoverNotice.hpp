#pragma once
// HoverNotice is the application-wide notice that the pointer entered (true) or left (false)
// a bar's question or buttons, with the bar's session id as its scope. Countdowns of the same
// scope pause while the pointer is over the bar. Main thread.
#include <sigc++/sigc++.h>

#include <string>

namespace tarvish::HoverNotice {

inline sigc::signal<void(bool hovering, const std::string& scope)>& signal() {
    static sigc::signal<void(bool, const std::string&)> s;
    return s;
}

inline void post(bool hovering, const std::string& scope) { signal().emit(hovering, scope); }

}  // namespace tarvish::HoverNotice
