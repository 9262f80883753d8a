#include "platform/LateLibrary.hpp"

#include "platform/Log.hpp"

namespace tarvish {

LateLibrary::LateLibrary(const char* soname, std::string feature) : feature_(std::move(feature)) {
    module_ = g_module_open(soname, G_MODULE_BIND_LAZY);
    if (!module_) {
        systemLog("Tarvish " + feature_ + ": " + soname + " not loaded: " + g_module_error());
        return;
    }
    // Kept for the rest of the process: what it handed out must stay valid.
    g_module_make_resident(module_);
}

void LateLibrary::missing(const char* name) {
    // Only the first: one line says why the feature is unavailable.
    if (module_ && complete_) systemLog("Tarvish " + feature_ + ": the library lacks " + std::string(name));
    complete_ = false;
}

}  // namespace tarvish
