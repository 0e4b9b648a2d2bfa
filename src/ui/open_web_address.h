// Opens a web address in the desktop's browser (QDesktopServices, never a shell command).
//
// Only http and https addresses are opened: the addresses come from the service's reply, and
// another scheme (file:, a custom handler) could start a local program. False when the address
// is refused or nothing could open it.
// Threads: the user-interface thread.
#pragma once

#include <QString>

bool OpenWebAddress(const QString& address);
