// The web view library binding: libwke.so (plugins/wke/wke.h), loaded once from the program's
// folder by its absolute path, with every entry point of its interface resolved by name.
//
// Start-up calls WkeLibraryStart between the registrations of the two custom controls; it loads
// the library and calls wkeInitializeEx(nullptr). A missing library, or one without every entry
// point, leaves the binding empty (Wke() is null): web view controls then stay blank and the
// program runs on. Shutdown calls WkeLibraryEnd once every web view control is gone; the library
// itself stays loaded until the process ends.
//
// Loading libwke.so costs next to nothing: the browser engine behind it starts only when a page
// is first loaded.
//
// Threads: the user-interface thread, after the QApplication exists.
#pragma once

#include <string>

#include "wke/wke.h"

struct WkeFunctions {
#define PELICAP_WKE_FUNCTION(name) decltype(&::name) name = nullptr;
#include "ui/toolkit/wke_functions.inc"
#undef PELICAP_WKE_FUNCTION
};

inline constexpr const char* kWkeLibraryName = "libwke.so";

// Loads `folder`/libwke.so (the program's folder by default) and initialises it; true when the
// binding is ready. A second call does nothing and returns the first result.
bool WkeLibraryStart(const std::string& folder);
bool WkeLibraryStart();
// wkeShutdown, once; never throws. Later calls to Wke() return null.
void WkeLibraryEnd() noexcept;
// The resolved entry points, or null when the library is not running.
const WkeFunctions* Wke();
