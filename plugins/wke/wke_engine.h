// Between libwke.so and its engine, libwke_engine.so (Qt WebEngine), which libwke.so loads from
// its own folder the first time a view loads a non-empty address. Both are built together from
// this folder, so the contract is plain C++.
//
// Threads: the user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wke/wke.h"

struct wkeStringImpl {
    std::string text;
};

// What a view was told before (and after) its engine existed; owned by libwke.so.
struct WkeViewSettings {
    wkeWebView view = nullptr;
    wkeWindowHandle handle = nullptr;
    bool cookiesEnabled = true;
    bool newWindowsEnabled = true;
    std::string cookieJarPath;
    int width = 0;
    int height = 0;
    bool focused = false;
    wkePaintUpdatedCallback paintUpdated = nullptr;
    void* paintParam = nullptr;
    wkeURLChangedCallback urlChanged = nullptr;
    void* urlParam = nullptr;
};

class WkeEngineView {
public:
    virtual ~WkeEngineView() = default;
    // Cookie and new-window settings are read from the settings whenever they matter.
    virtual void Load(const std::string& url) = 0;
    virtual void Resize(int width, int height) = 0;
    virtual const wkeViewDC* ViewDC() = 0;  // null before anything was rendered
    virtual bool FireMouse(unsigned message, int x, int y, unsigned flags) = 0;
    virtual bool FireWheel(int x, int y, int delta, unsigned flags) = 0;
    enum class KeyKind { Down, Up, Char };
    virtual bool FireKey(KeyKind kind, unsigned code, unsigned flags) = 0;
    virtual void SetFocus(bool focused) = 0;
    virtual wkeRect Caret() = 0;
    virtual int Cursor() = 0;
    virtual void ShowDevTools() = 0;
    virtual void RunScript(const std::string& script) = 0;
};

// A bound script function's call: its name and the texts it was given.
using WkeScriptCall = std::function<void(const std::string& name,
                                         const std::vector<std::string>& args)>;

class WkeEngine {
public:
    // `settings` outlives the view. Null when the view cannot be made.
    virtual WkeEngineView* CreateView(WkeViewSettings* settings) = 0;
    // The functions pages see from now on (names), and where their calls go.
    virtual void SetBoundFunctions(const std::vector<std::string>& names, WkeScriptCall call) = 0;
    // Every view must be gone. The engine stays loaded (Qt WebEngine cannot be unloaded).
    virtual void Shutdown() = 0;

protected:
    ~WkeEngine() = default;
};

extern "C" __attribute__((visibility("default"))) WkeEngine* wkeCreateEngine();
inline constexpr const char* kWkeEngineEntryName = "wkeCreateEngine";
inline constexpr const char* kWkeEngineLibraryName = "libwke_engine.so";
