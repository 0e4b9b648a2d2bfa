/*
 * Loads the advertising library from a given folder, resolves its get and release exports and
 * takes the manager at construction. The destructor releases the manager before dlclose, because
 * the release function lives in that library.
 */
#include "ui/app/advertise_mgr_loader.h"

#include <dlfcn.h>

#include "settings/debug_trace.h"
#include "ui/app/module_message.h"

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader(const std::string& folder) {
    const std::string path = folder + "/" + kLibraryName;
    // An empty folder skips dlopen, so dlerror may return null and the trace then names the
    // missing program folder.
    module_ = folder.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* reason = dlerror();
        DebugTrace("cannot load %s: %s\n", path.c_str(), reason ? reason : "no program folder");
        ShowModuleMessage("提示", kLoadFailedText);
        return;
    }
    getManager_ =
        reinterpret_cast<IBLLAdvertiseMgr* (*)()>(dlsym(module_, kAdvertiseGetExportName));
    releaseManager_ = reinterpret_cast<void (*)()>(dlsym(module_, kAdvertiseReleaseExportName));
    if (!Loaded()) {
        ShowModuleMessage("提示", kExportMissingText);
        return;
    }
    manager_ = getManager_();
}

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader() {
    if (manager_) releaseManager_();
    if (module_) dlclose(module_);
    module_ = nullptr;
}
