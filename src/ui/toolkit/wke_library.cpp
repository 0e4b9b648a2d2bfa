/*
 * Keeps one process-wide binding to the web view library. The first start attempt opens it from a
 * folder with dlopen, resolves each entry point listed in wke_functions.inc with dlsym, and
 * initialises it; later attempts return that first result. Wke() hands out the function table only
 * while the binding is ready, and WkeLibraryEnd shuts the library down and clears that flag.
 */
#include "ui/toolkit/wke_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "settings/debug_trace.h"

namespace {

struct Binding {
    // tried stays true after a failure and after WkeLibraryEnd, so the library is never opened or
    // initialised twice.
    bool tried = false;
    bool ready = false;
    WkeFunctions functions;
};

Binding& TheBinding() {
    static Binding binding;
    return binding;
}

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty folder, which WkeLibraryStart treats as no library.
    return ec ? std::string() : exe.parent_path().string();
}

// Every entry point, or false naming the first one missing.
bool Resolve(void* module, WkeFunctions& functions) {
// The macro expands once per entry in wke_functions.inc, and the first missing symbol ends
// resolution.
#define PELICAP_WKE_FUNCTION(name)                                                        \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(module, #name));    \
    if (!functions.name) {                                                                \
        DebugTrace("%s lacks %s; running without the web view\n", kWkeLibraryName, #name); \
        return false;                                                                     \
    }
#include "ui/toolkit/wke_functions.inc"
#undef PELICAP_WKE_FUNCTION
    return true;
}

}  // namespace

bool WkeLibraryStart(const std::string& folder) {
    Binding& binding = TheBinding();
    if (binding.tried) return binding.ready;
    binding.tried = true;
    const std::string path = folder + "/" + kWkeLibraryName;
    void* module = folder.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        DebugTrace("cannot load %s: %s; running without the web view\n", path.c_str(),
                   reason ? reason : "no program folder");
        return false;
    }
    WkeFunctions functions;
    if (!Resolve(module, functions)) {
        // A partly resolved library is closed again and none of its functions are kept.
        dlclose(module);
        return false;
    }
    functions.wkeInitializeEx(nullptr);
    // The table is copied into the binding only after initialisation, so Wke() never exposes a
    // partial set.
    binding.functions = functions;
    binding.ready = true;
    return true;
}

bool WkeLibraryStart() {
    return WkeLibraryStart(ProgramFolder());
}

void WkeLibraryEnd() noexcept {
    Binding& binding = TheBinding();
    if (!binding.ready) return;
    // ready is cleared before wkeShutdown, so Wke() already returns null during shutdown and a
    // second call returns at once.
    binding.ready = false;
    binding.functions.wkeShutdown();
}

const WkeFunctions* Wke() {
    const Binding& binding = TheBinding();
    return binding.ready ? &binding.functions : nullptr;
}
