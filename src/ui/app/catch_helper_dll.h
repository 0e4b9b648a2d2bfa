// CCatchHelperDll: the crash catcher library, libcatchhelper.so, loaded from the program's
// folder by its absolute path (never through the library search path).
//
// Construction runs the load sequence at once: load the library, look up
// getBLLDumpCatchMgrExportInterface, call it. Each failure shows its message (caption "提示")
// and leaves the object without an export interface; the program then runs without crash
// catching:
//   - library missing or broken: "无法加载DLL,libcatchhelper.so";
//   - export missing: "无法获取导出函数,getBLLDumpCatchMgrExportInterface";
//   - export returned null: "函数返回空,getBLLDumpCatchMgrExportInterface".
// The destructor leaves the library loaded, so the catcher stays active until the process
// ends.
//
// Threads: the user-interface thread.
#pragma once

#include <string>

#include "catchhelper/dump_catch_interface.h"

class CCatchHelperDll {
public:
    static constexpr const char* kLibraryName = "libcatchhelper.so";

    // `folder`: where the library lies (the program's folder by default), without a trailing
    // '/'.
    explicit CCatchHelperDll(const std::string& folder);
    CCatchHelperDll();
    virtual ~CCatchHelperDll() = default;
    CCatchHelperDll(const CCatchHelperDll&) = delete;
    CCatchHelperDll& operator=(const CCatchHelperDll&) = delete;

    // unload(); true.
    virtual bool release();
    // release(), then the load sequence; true when an export interface was obtained.
    virtual bool load();
    // Unloads the library if one is loaded; true when nothing was loaded, else dlclose's
    // result. (The catcher itself is never unmapped: it is linked to stay in memory.)
    virtual bool freeModule();
    // Forgets the library, the entry point and the export interface.
    virtual void clear();
    // freeModule(), then clear(); the result of freeModule().
    virtual bool unload();

    IBLLDumpCatchMgrExport* exportInterface() const { return exportInterface_; }

private:
    using EntryFunction = IBLLDumpCatchMgrExport* (*)();
    bool LoadSequence();

    std::string folder_;
    void* module_ = nullptr;
    EntryFunction entry_ = nullptr;
    IBLLDumpCatchMgrExport* exportInterface_ = nullptr;
};
