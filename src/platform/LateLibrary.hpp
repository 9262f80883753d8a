#pragma once
// LateLibrary is a system library opened with GModule the first time a feature needs it, instead
// of being linked and so mapped, with its relocations, at every start; and the look-up of its
// functions into typed pointers. The library stays loaded for the rest of the process. A failure
// (no library, a missing function) is written to the system log once, naming the feature.
// Any thread; callers load once, under a function-local static.
#include <gmodule.h>

#include <string>

namespace tarvish {

class LateLibrary {
public:
    // Opens the library by its soname; `feature` names who wanted it in the log line.
    LateLibrary(const char* soname, std::string feature);

    // Looks the named function up into `function` (left null when the library or the function
    // is missing). Chained: lib.get("a", a).get("b", b).
    template <class F>
    LateLibrary& get(const char* name, F& function) {
        gpointer symbol = nullptr;
        if (module_ && g_module_symbol(module_, name, &symbol) && symbol)
            function = reinterpret_cast<F>(symbol);
        else
            missing(name);
        return *this;
    }

    // The library is loaded and every function asked for was found.
    bool complete() const { return module_ && complete_; }

private:
    void missing(const char* name);

    GModule* module_ = nullptr;
    std::string feature_;
    bool complete_ = true;
};

}  // namespace tarvish
