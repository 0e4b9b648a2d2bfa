// libwke.so: the web view library (wke.h). Views are plain records here until a view first
// loads a non-empty address; only then is the engine (libwke_engine.so, Qt WebEngine) loaded,
// so a program whose views never load anything pays for no browser at all.
#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "wke/wke_engine.h"

// One view handle; CreateView receives a pointer to settings, so the engine view is always reset
// before the record is deleted.
struct wkeWebViewImpl {
    WkeViewSettings settings;
    std::string url;
    std::unique_ptr<WkeEngineView> engineView;
};

// The argument texts of one script call; jsValue numbers index into args.
struct jsExecStateImpl {
    std::vector<std::string> args;
};

namespace {

struct BoundFunction {
    std::string name;
    jsNativeFunction fn;
    void* param;
};

// views holds every live handle, and each exported call checks membership before touching one;
// engineFailed stops the engine from being loaded again after a failure.
struct Library {
    std::set<wkeWebView> views;
    std::vector<BoundFunction> bound;
    WkeEngine* engine = nullptr;
    bool engineFailed = false;
};

Library& TheLibrary() {
    static Library library;
    return library;
}

// Traces only when PELICAP_TRACE is exactly "1".
void Trace(const char* text, const char* detail) {
    if (const char* trace = std::getenv("PELICAP_TRACE"); trace && std::string(trace) == "1")
        std::fprintf(stderr, "libwke: %s%s\n", text, detail ? detail : "");
}

// Chromium's sandbox needs unprivileged user namespaces and refuses to run as root. Where a
// child cannot make a user namespace (or we are root, as in many containers), the sandbox cannot
// run and is switched off for this process; everywhere else it stays on.
bool SandboxCanRun() {
    if (geteuid() == 0) return false;
    // The namespace test runs in a child, so this process itself never enters a new user
    // namespace; the child's exit code carries the answer.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Finds the path of this loaded library through one of its own exported functions; empty when
// dladdr fails or the path has no '/'.
std::string OwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&wkeInitializeEx), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Only the first binding with a matching name is called; unknown names are ignored. The state
// lives for this call only, so texts from jsToStringW are valid only inside the callback.
void DispatchScriptCall(const std::string& name, const std::vector<std::string>& args) {
    // Copied: a callback may bind more functions.
    const std::vector<BoundFunction> bound = TheLibrary().bound;
    for (const BoundFunction& function : bound) {
        if (function.name != name) continue;
        jsExecStateImpl state{args};
        function.fn(&state, function.param);
        return;
    }
}

// Replaces the engine's whole list each time; before the engine exists this does nothing, and
// Engine() publishes once loading succeeds, so earlier bindings are not lost.
void PublishBoundFunctions() {
    Library& library = TheLibrary();
    if (!library.engine) return;
    std::vector<std::string> names;
    for (const BoundFunction& function : library.bound) names.push_back(function.name);
    library.engine->SetBoundFunctions(names, DispatchScriptCall);
}

WkeEngine* Engine() {
    Library& library = TheLibrary();
    if (library.engine || library.engineFailed) return library.engine;
    // Marked failed before trying, so every early return below leaves the failure recorded and
    // later calls return null at once.
    library.engineFailed = true;  // until it works
    // An explicit QTWEBENGINE_DISABLE_SANDBOX is left as it is; the variable is set before the
    // engine loads so the engine can see it.
    if (!std::getenv("QTWEBENGINE_DISABLE_SANDBOX") && !SandboxCanRun()) {
        Trace("the sandbox cannot run here; switched off", nullptr);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    const std::string folder = OwnFolder();
    const std::string path = folder + "/" + kWkeEngineLibraryName;
    void* module = folder.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror can be null, as when no folder was found and dlopen never ran; the path is
        // traced instead.
        const char* reason = dlerror();
        Trace("cannot load the engine: ", reason ? reason : path.c_str());
        return nullptr;
    }
    auto create = reinterpret_cast<WkeEngine* (*)()>(dlsym(module, kWkeEngineEntryName));
    library.engine = create ? create() : nullptr;
    if (!library.engine) {
        Trace("the engine did not start: ", path.c_str());
        return nullptr;
    }
    library.engineFailed = false;
    PublishBoundFunctions();
    return library.engine;
}

// Checks membership before any dereference, so a destroyed or foreign handle is rejected.
bool Alive(wkeWebView view) {
    return view && TheLibrary().views.count(view) != 0;
}

WkeEngineView* EngineView(wkeWebView view) {
    return Alive(view) ? view->engineView.get() : nullptr;
}

}  // namespace

// The settings are ignored; this only constructs the shared library state.
void wkeInitializeEx(const wkeSettings*) {
    TheLibrary();
}

// Engine views are released before the engine is shut down.
void wkeShutdown(void) {
    Library& library = TheLibrary();
    for (wkeWebView view : library.views) {
        view->engineView.reset();
        delete view;
    }
    library.views.clear();
    if (library.engine) library.engine->Shutdown();
    library.engine = nullptr;
}

wkeWebView wkeCreateWebView(void) {
    auto* view = new wkeWebViewImpl;
    // The settings record points back at its own view.
    view->settings.view = view;
    TheLibrary().views.insert(view);
    return view;
}

void wkeDestroyWebView(wkeWebView view) {
    if (!Alive(view)) return;
    TheLibrary().views.erase(view);
    view->engineView.reset();
    delete view;
}

// These setters only store into the settings record, which CreateView later receives; a dead
// handle is ignored.
void wkeSetHandle(wkeWebView view, wkeWindowHandle handle) {
    if (Alive(view)) view->settings.handle = handle;
}

void wkeSetCookieEnabled(wkeWebView view, bool enable) {
    if (Alive(view)) view->settings.cookiesEnabled = enable;
}

void wkeSetNavigationToNewWindowEnable(wkeWebView view, bool enable) {
    if (Alive(view)) view->settings.newWindowsEnabled = enable;
}

void wkeOnPaintUpdated(wkeWebView view, wkePaintUpdatedCallback callback, void* param) {
    if (!Alive(view)) return;
    view->settings.paintUpdated = callback;
    view->settings.paintParam = param;
}

void wkeOnURLChanged(wkeWebView view, wkeURLChangedCallback callback, void* param) {
    if (!Alive(view)) return;
    view->settings.urlChanged = callback;
    view->settings.urlParam = param;
}

const char* wkeToStringW(const wkeString string) {
    return string ? string->text.c_str() : "";
}

void wkeSetCookieJarFullPath(wkeWebView view, const char* path) {
    if (Alive(view)) view->settings.cookieJarPath = path ? path : "";
}

void wkeLoadURL(wkeWebView view, const char* utf8Url) {
    if (!Alive(view)) return;
    view->url = utf8Url ? utf8Url : "";
    if (!view->engineView) {
        if (view->url.empty()) return;  // nothing to show: no engine
        WkeEngine* engine = Engine();
        if (!engine) return;
        view->engineView.reset(engine->CreateView(&view->settings));
        if (!view->engineView) return;
    }
    view->engineView->Load(view->url);
}

// Kept in the settings too, so an engine view created later gets the size through them.
void wkeResize(wkeWebView view, int width, int height) {
    if (!Alive(view)) return;
    view->settings.width = width;
    view->settings.height = height;
    if (view->engineView) view->engineView->Resize(width, height);
}

// Null until the view has loaded something.
const wkeViewDC* wkeGetViewDC(wkeWebView view) {
    WkeEngineView* engineView = EngineView(view);
    return engineView ? engineView->ViewDC() : nullptr;
}

// False when there is no engine view, so the event counts as not handled.
bool wkeFireMouseEvent(wkeWebView view, unsigned int message, int x, int y, unsigned int flags) {
    WkeEngineView* engineView = EngineView(view);
    return engineView && engineView->FireMouse(message, x, y, flags);
}

bool wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned int flags) {
    WkeEngineView* engineView = EngineView(view);
    return engineView && engineView->FireWheel(x, y, delta, flags);
}

bool wkeFireKeyDownEvent(wkeWebView view, unsigned int code, unsigned int flags, bool) {
    WkeEngineView* engineView = EngineView(view);
    return engineView && engineView->FireKey(WkeEngineView::KeyKind::Down, code, flags);
}

bool wkeFireKeyUpEvent(wkeWebView view, unsigned int code, unsigned int flags, bool) {
    WkeEngineView* engineView = EngineView(view);
    return engineView && engineView->FireKey(WkeEngineView::KeyKind::Up, code, flags);
}

bool wkeFireKeyPressEvent(wkeWebView view, unsigned int charCode, unsigned int flags, bool) {
    WkeEngineView* engineView = EngineView(view);
    return engineView && engineView->FireKey(WkeEngineView::KeyKind::Char, charCode, flags);
}

void wkeSetFocus(wkeWebView view) {
    if (!Alive(view)) return;
    view->settings.focused = true;
    if (view->engineView) view->engineView->SetFocus(true);
}

void wkeKillFocus(wkeWebView view) {
    if (!Alive(view)) return;
    view->settings.focused = false;
    if (view->engineView) view->engineView->SetFocus(false);
}

// An all-zero rectangle before the engine view exists.
wkeRect wkeGetCaret(wkeWebView view) {
    WkeEngineView* engineView = EngineView(view);
    return engineView ? engineView->Caret() : wkeRect{0, 0, 0, 0};
}

int wkeGetCursorInfoType(wkeWebView view) {
    WkeEngineView* engineView = EngineView(view);
    return engineView ? engineView->Cursor() : WkeCursorInfoPointer;
}

// Only "showDevTools" does anything; the third argument is ignored.
void wkeSetDebugConfig(wkeWebView view, const char* debugString, const char*) {
    WkeEngineView* engineView = EngineView(view);
    if (engineView && debugString && std::string(debugString) == "showDevTools")
        engineView->ShowDevTools();
}

// The script's result is not passed back; the answer is always undefined.
jsValue wkeRunJSW(wkeWebView view, const char* script) {
    if (WkeEngineView* engineView = EngineView(view); engineView && script)
        engineView->RunScript(script);
    return jsUndefined();
}

// A name bound again keeps its place and gets the new function and parameter; an empty name or
// null function is ignored. Every bind republishes the names.
void wkeJsBindFunction(const char* name, jsNativeFunction fn, void* param, unsigned int) {
    if (!name || !*name || !fn) return;
    Library& library = TheLibrary();
    bool replaced = false;
    for (BoundFunction& function : library.bound) {
        if (function.name != name) continue;
        function.fn = fn;
        function.param = param;
        replaced = true;
    }
    if (!replaced) library.bound.push_back({name, fn, param});
    PublishBoundFunctions();
}

// Values are 1-based argument positions with 0 as undefined: with two arguments, index 0 gives 1,
// index 1 gives 2, index 2 gives undefined.
jsValue jsArg(jsExecState es, int index) {
    if (!es || index < 0 || static_cast<std::size_t>(index) >= es->args.size()) return jsUndefined();
    return index + 1;
}

const char* jsToStringW(jsExecState es, jsValue value) {
    // Undefined or out-of-range values, and a null state, give "".
    if (!es || value < 1 || static_cast<std::size_t>(value) > es->args.size()) return "";
    return es->args[static_cast<std::size_t>(value - 1)].c_str();
}

jsValue jsUndefined(void) {
    return 0;
}
