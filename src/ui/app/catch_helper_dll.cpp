/*
 * Loads the crash catcher library from folder_ and keeps its entry point and export interface. The
 * constructor and load() both go through LoadSequence, while release, unload, freeModule and clear
 * undo it in layers.
 */
#include "ui/app/catch_helper_dll.h"

#include <dlfcn.h>

#include "online/service_config.h"
#include "settings/debug_trace.h"
#include "ui/app/module_message.h"

CCatchHelperDll::CCatchHelperDll(const std::string& folder) : folder_(folder) {
    LoadSequence();
}

CCatchHelperDll::CCatchHelperDll() : CCatchHelperDll(ExecutableFolder()) {}

bool CCatchHelperDll::release() {
    unload();
    return true;
}

bool CCatchHelperDll::load() {
    release();
    return LoadSequence();
}

bool CCatchHelperDll::freeModule() {
    if (!module_) return true;
    return dlclose(module_) == 0;
}

void CCatchHelperDll::clear() {
    module_ = nullptr;
    entry_ = nullptr;
    exportInterface_ = nullptr;
}

bool CCatchHelperDll::unload() {
    const bool freed = freeModule();
    clear();
    return freed;
}

bool CCatchHelperDll::LoadSequence() {
    clear();
    const std::string path = folder_ + "/" + kLibraryName;
    // An empty folder skips dlopen, so dlerror may give nothing, and the trace then says "no
    // program folder".
    module_ = folder_.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* reason = dlerror();
        DebugTrace("cannot load %s: %s\n", path.c_str(), reason ? reason : "no program folder");
        ShowModuleMessage("提示", std::string("无法加载DLL,") + kLibraryName);
        return false;
    }
    // From here on, a failure returns with module_ still open; only the entry point or the
    // interface stays null.
    entry_ = reinterpret_cast<EntryFunction>(dlsym(module_, kDumpCatchExportName));
    if (!entry_) {
        ShowModuleMessage("提示", std::string("无法获取导出函数,") + kDumpCatchExportName);
        return false;
    }
    exportInterface_ = entry_();
    if (!exportInterface_) {
        ShowModuleMessage("提示", std::string("函数返回空,") + kDumpCatchExportName);
        return false;
    }
    return true;
}
