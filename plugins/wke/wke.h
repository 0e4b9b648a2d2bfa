// The web view library's interface: what libwke.so exports and what the program relies on.
//
// The program loads libwke.so from its own folder, calls wkeInitializeEx(nullptr) once before
// any view exists and wkeShutdown() once after the last view is gone, and drives off-screen
// views through the functions below. A view never opens a window of its own: the host copies
// the view's pixels (wkeGetViewDC) into its own control when it paints and forwards its input.
//
// What starts when: wkeInitializeEx and wkeCreateWebView are cheap and start no web engine.
// The engine (Qt WebEngine, libwke_engine.so beside libwke.so) is loaded, and Chromium's
// processes start, only when a view is first asked to load a non-empty address. Until then a
// view remembers what it was told (size, handle, callbacks, cookie settings) and renders
// nothing: its pixels are transparent and input reports "not handled".
//
// Text: the "W" functions take and return UTF-8 on this platform (wide text in the original).
// Message numbers, key codes and flags keep the classic desktop values so a host can forward
// what it receives unchanged (the constants below).
//
// Threads: every call, and every callback, on the user-interface thread (the thread of the
// QApplication, which must exist before wkeInitializeEx). Script callbacks of wkeJsBindFunction
// run there too.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WKE_API __attribute__((visibility("default")))

typedef struct wkeWebViewImpl* wkeWebView;
typedef struct wkeStringImpl* wkeString;
typedef struct jsExecStateImpl* jsExecState;
typedef int64_t jsValue;
// The native window that hosts a view (the host control's QWidget*); only kept for reference.
typedef void* wkeWindowHandle;
typedef struct wkeSettings wkeSettings;  // no settings are defined; pass null

typedef struct wkeRect {
    int x, y, w, h;
} wkeRect;

// The "device context" of a view: its whole current rendering, top-left at 0, 0, as 32-bit
// premultiplied ARGB pixels (QImage::Format_ARGB32_Premultiplied), `stride` bytes per row. Valid
// until the next call into the library for the same view.
typedef struct wkeViewDC {
    int width;
    int height;
    int stride;
    const uint8_t* bits;
} wkeViewDC;

// The cursor kinds a page asks for (wkeGetCursorInfoType).
enum wkeCursorInfoType {
    WkeCursorInfoPointer = 0,
    WkeCursorInfoCross = 1,
    WkeCursorInfoHand = 2,
    WkeCursorInfoIBeam = 3,
    WkeCursorInfoWait = 4,
    WkeCursorInfoHelp = 5,
    WkeCursorInfoEastResize = 6,
    WkeCursorInfoNorthResize = 7,
    WkeCursorInfoNorthEastResize = 8,
    WkeCursorInfoNorthWestResize = 9,
    WkeCursorInfoSouthResize = 10,
    WkeCursorInfoSouthEastResize = 11,
    WkeCursorInfoSouthWestResize = 12,
    WkeCursorInfoWestResize = 13,
    WkeCursorInfoNorthSouthResize = 14,
    WkeCursorInfoEastWestResize = 15,
    WkeCursorInfoNorthEastSouthWestResize = 16,
    WkeCursorInfoNorthWestSouthEastResize = 17,
    WkeCursorInfoColumnResize = 18,
    WkeCursorInfoRowResize = 19,
    WkeCursorInfoMove = 29,
};

// Mouse messages (wkeFireMouseEvent) and the flags of mouse, wheel and key events.
enum {
    WKE_MSG_MOUSEMOVE = 0x0200,
    WKE_MSG_LBUTTONDOWN = 0x0201,
    WKE_MSG_LBUTTONUP = 0x0202,
    WKE_MSG_LBUTTONDBLCLK = 0x0203,
    WKE_MSG_RBUTTONDOWN = 0x0204,
    WKE_MSG_RBUTTONUP = 0x0205,
    WKE_MSG_RBUTTONDBLCLK = 0x0206,
    WKE_MSG_MBUTTONDOWN = 0x0207,
    WKE_MSG_MBUTTONUP = 0x0208,
    WKE_MSG_MBUTTONDBLCLK = 0x0209,
};
enum wkeMouseFlags {
    WKE_LBUTTON = 0x01,
    WKE_RBUTTON = 0x02,
    WKE_SHIFT = 0x04,
    WKE_CONTROL = 0x08,
    WKE_MBUTTON = 0x10,
};
enum wkeKeyFlags {
    WKE_EXTENDED = 0x0100,
    WKE_REPEAT = 0x4000,
};

typedef void (*wkePaintUpdatedCallback)(wkeWebView view, void* param, const wkeViewDC* dc, int x,
                                        int y, int cx, int cy);
typedef void (*wkeURLChangedCallback)(wkeWebView view, void* param, const wkeString url);
// A native function called by page scripts: read the arguments with jsArg and jsToStringW.
typedef jsValue (*jsNativeFunction)(jsExecState es, void* param);

// Once per process, before any view; `settings` must be null. Never fails.
WKE_API void wkeInitializeEx(const wkeSettings* settings);
// Destroys the views still alive and shuts the engine down, when it was started. Once, at exit,
// while the QApplication still exists. Never throws.
WKE_API void wkeShutdown(void);

WKE_API wkeWebView wkeCreateWebView(void);  // null on failure
WKE_API void wkeDestroyWebView(wkeWebView view);
WKE_API void wkeSetHandle(wkeWebView view, wkeWindowHandle handle);
WKE_API void wkeSetCookieEnabled(wkeWebView view, bool enable);
WKE_API void wkeSetNavigationToNewWindowEnable(wkeWebView view, bool enable);
WKE_API void wkeOnPaintUpdated(wkeWebView view, wkePaintUpdatedCallback callback, void* param);
WKE_API void wkeOnURLChanged(wkeWebView view, wkeURLChangedCallback callback, void* param);
WKE_API const char* wkeToStringW(const wkeString string);
// The file the view's cookies would live in. With cookies off nothing is written there.
WKE_API void wkeSetCookieJarFullPath(wkeWebView view, const char* path);
// An empty address loads nothing (and starts nothing).
WKE_API void wkeLoadURL(wkeWebView view, const char* utf8Url);
WKE_API void wkeResize(wkeWebView view, int width, int height);
WKE_API const wkeViewDC* wkeGetViewDC(wkeWebView view);

// Coordinates relative to the view's top-left corner. Non-zero when the event reached the page.
WKE_API bool wkeFireMouseEvent(wkeWebView view, unsigned int message, int x, int y,
                               unsigned int flags);
WKE_API bool wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned int flags);
// `virtualKeyCode`: the classic virtual key codes (VK_RETURN 13, 'A' 65, VK_F12 123, ...).
WKE_API bool wkeFireKeyDownEvent(wkeWebView view, unsigned int virtualKeyCode, unsigned int flags,
                                 bool systemKey);
WKE_API bool wkeFireKeyUpEvent(wkeWebView view, unsigned int virtualKeyCode, unsigned int flags,
                               bool systemKey);
// `charCode`: a Unicode code point, inserted as typed text.
WKE_API bool wkeFireKeyPressEvent(wkeWebView view, unsigned int charCode, unsigned int flags,
                                  bool systemKey);
WKE_API void wkeSetFocus(wkeWebView view);
WKE_API void wkeKillFocus(wkeWebView view);
WKE_API wkeRect wkeGetCaret(wkeWebView view);
WKE_API int wkeGetCursorInfoType(wkeWebView view);
// "showDevTools": the engine's developer tools for the view, in a window of their own (`param`,
// the inspector page's path, is not needed by this engine). Other names are ignored.
WKE_API void wkeSetDebugConfig(wkeWebView view, const char* debugString, const char* param);

// Runs `script` in the page's main frame (queued: it runs in the page's order, after the call
// returns). Returns the undefined value.
WKE_API jsValue wkeRunJSW(wkeWebView view, const char* script);
// Makes `name` a global function of every page loaded from now on; its calls, with up to
// `argCount` texts (at most 3 are passed on), reach `fn` on the user-interface thread. Pages
// call it without waiting for an answer: it returns undefined to them.
WKE_API void wkeJsBindFunction(const char* name, jsNativeFunction fn, void* param,
                               unsigned int argCount);
WKE_API jsValue jsArg(jsExecState es, int index);  // undefined beyond the passed arguments
WKE_API const char* jsToStringW(jsExecState es, jsValue value);  // "" for undefined
WKE_API jsValue jsUndefined(void);

#ifdef __cplusplus
}
#endif
