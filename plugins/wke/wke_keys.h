// The classic virtual key codes of the web view library's key events, and Qt's keys for them.
// The host control turns Qt's key events into these codes; the engine turns them back.
//
// Threads: none (constant tables).
#pragma once

#include <Qt>

namespace wke {

struct VirtualKey {
    unsigned code;
    Qt::Key key;
};

// Letters and digits use their upper-case character as code ('A' 65, '0' 48) and are handled
// by arithmetic below; everything else is listed.
inline constexpr VirtualKey kVirtualKeys[] = {
    {8, Qt::Key_Backspace},  {9, Qt::Key_Tab},      {13, Qt::Key_Return},  {16, Qt::Key_Shift},
    {17, Qt::Key_Control},   {18, Qt::Key_Alt},     {19, Qt::Key_Pause},   {20, Qt::Key_CapsLock},
    {27, Qt::Key_Escape},    {32, Qt::Key_Space},   {33, Qt::Key_PageUp},  {34, Qt::Key_PageDown},
    {35, Qt::Key_End},       {36, Qt::Key_Home},    {37, Qt::Key_Left},    {38, Qt::Key_Up},
    {39, Qt::Key_Right},     {40, Qt::Key_Down},    {45, Qt::Key_Insert},  {46, Qt::Key_Delete},
    {112, Qt::Key_F1},       {113, Qt::Key_F2},     {114, Qt::Key_F3},     {115, Qt::Key_F4},
    {116, Qt::Key_F5},       {117, Qt::Key_F6},     {118, Qt::Key_F7},     {119, Qt::Key_F8},
    {120, Qt::Key_F9},       {121, Qt::Key_F10},    {122, Qt::Key_F11},    {123, Qt::Key_F12},
};
inline constexpr unsigned kVirtualKeyF12 = 123;

// 0 for a key without a code.
inline constexpr unsigned VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + static_cast<unsigned>(key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + static_cast<unsigned>(key - Qt::Key_0);
    if (key == Qt::Key_Enter) return 13;
    if (key == Qt::Key_Backtab) return 9;
    for (const VirtualKey& entry : kVirtualKeys)
        if (entry.key == key) return entry.code;
    return 0;
}

// Qt::Key_unknown for a code without a key.
inline constexpr Qt::Key QtKeyFromVirtual(unsigned code) {
    if (code >= 'A' && code <= 'Z') return static_cast<Qt::Key>(Qt::Key_A + (code - 'A'));
    if (code >= '0' && code <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (code - '0'));
    for (const VirtualKey& entry : kVirtualKeys)
        if (entry.code == code) return entry.key;
    return Qt::Key_unknown;
}

}  // namespace wke
