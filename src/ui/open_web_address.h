// Opens a web address in the desktop's browser (QDesktopServices, never a shell command).
//
// Only http and https addresses are opened: the addresses come from the service's reply, and
// another scheme (file:, a custom handler) could start a local program. False when the address
// is refused or nothing could open it.
// Threads: the user-interface thread.
#pragma once

#include <QString>
#include <string>

bool OpenWebAddress(const QString& address);

// True when OpenWebAddress would hand `address` to the desktop. A menu entry, link or button
// that opens an address is enabled or shown only then, so none of them ever does nothing.
bool CanOpenWebAddress(const QString& address);
inline bool CanOpenWebAddress(const std::string& address) {
    return CanOpenWebAddress(QString::fromStdString(address));
}
