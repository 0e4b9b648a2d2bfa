// CBLLAdvertiseMgrLoader: the advertising library, libadv.so, loaded from the program's folder
// by its absolute path (never through the library search path), with its two exports.
//
// The program cannot run without it. Construction loads the library and looks up
// getBLLAdvertiseMgrDLL, then releaseBLLAdvertiseMgrDLL; on failure it shows (caption "提示")
//   - library missing or broken: "错误:无法加载adv模块,请重新安装程序";
//   - an export missing: "错误:无法获取adv模块的函数,请重新安装程序";
// and Loaded() is false: the caller then ends the process with exit code 0. The destructor
// calls releaseBLLAdvertiseMgrDLL and unloads the library.
//
// Threads: the user-interface thread.
#pragma once

#include <string>

#include "adv/advertise_interface.h"

class CBLLAdvertiseMgrLoader {
public:
    static constexpr const char* kLibraryName = "libadv.so";
    static constexpr const char* kLoadFailedText = "错误:无法加载adv模块,请重新安装程序";
    static constexpr const char* kExportMissingText = "错误:无法获取adv模块的函数,请重新安装程序";

    // `folder`: where the library lies, without a trailing '/'.
    explicit CBLLAdvertiseMgrLoader(const std::string& folder);
    virtual ~CBLLAdvertiseMgrLoader();
    CBLLAdvertiseMgrLoader(const CBLLAdvertiseMgrLoader&) = delete;
    CBLLAdvertiseMgrLoader& operator=(const CBLLAdvertiseMgrLoader&) = delete;

    bool Loaded() const { return getManager_ && releaseManager_; }
    // The library's manager (getBLLAdvertiseMgrDLL, asked once at construction and released by
    // the destructor), null when not loaded.
    IBLLAdvertiseMgr* GetManager() const { return manager_; }

private:
    void* module_ = nullptr;
    IBLLAdvertiseMgr* manager_ = nullptr;
    IBLLAdvertiseMgr* (*getManager_)() = nullptr;
    void (*releaseManager_)() = nullptr;
};
