// ShowModuleMessage: the plain message boxes of the runtime-loaded modules (no owner window, an
// OK button only), such as "无法加载DLL,libcatchhelper.so" with the caption "提示".
//
// A box needs a window on the user-interface thread of a running Qt application with a real
// display. Everywhere else (no application, another thread, or the offscreen platform, where
// nobody could ever close the box) the message goes to standard error as
// "pelicap: <caption>: <text>" and the caller carries on at once.
//
// Threads: any; only the user-interface thread shows a box, and the call returns when the user
// closes it.
#pragma once

#include <string>

void ShowModuleMessage(const std::string& caption, const std::string& text);
