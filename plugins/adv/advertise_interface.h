// The advertising library's interface: what libadv.so exports and what the program gives it.
//
// The program loads the library from its own folder when the main window is built, gets the
// manager with getBLLAdvertiseMgrDLL(), registers its callback, and from then on hands every
// click of the advertising page to handleClick. The library answers through OnAdStatus with
// short status texts ("opened", "refused"), which the program passes on to the page. At the end
// the program calls releaseBLLAdvertiseMgrDLL() and unloads the library.
//
// The layout of these classes is the contract between the program and the library: the
// operations stay in this order, new ones go at the end. Texts are UTF-8.
//
// Threads: the manager's operations on the program's user-interface thread; OnAdStatus on any
// thread (the program hands it to its user-interface thread and waits).
#pragma once

class IBLLAdvertiseMgrInterface {
public:
    virtual void OnAdStatus(const char* status) = 0;

protected:
    ~IBLLAdvertiseMgrInterface() = default;
};

class IBLLAdvertiseMgr {
public:
    // A click on the page: `address` is the advertised page, the two other texts are the
    // page's own (what was clicked, where); the library decides what to do with them.
    virtual void handleClick(const char* address, const char* detail1, const char* detail2) = 0;
    // Where status texts go from now on (null: nowhere). Not owned.
    virtual void registerCallback(IBLLAdvertiseMgrInterface* callback) = 0;
    // The user the next clicks are made by (may be empty).
    virtual void setUser(const char* user) = 0;

protected:
    ~IBLLAdvertiseMgr() = default;
};

// The library's two exports, looked up by these names.
extern "C" __attribute__((visibility("default"))) IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL();
extern "C" __attribute__((visibility("default"))) void releaseBLLAdvertiseMgrDLL();
inline constexpr const char* kAdvertiseGetExportName = "getBLLAdvertiseMgrDLL";
inline constexpr const char* kAdvertiseReleaseExportName = "releaseBLLAdvertiseMgrDLL";
