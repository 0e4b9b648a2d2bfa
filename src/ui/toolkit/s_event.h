// Control events: what a control tells its host window (SHostWnd::OnEvent).
//
// Threads: the user-interface thread.
#pragma once

#include <QString>

class SWindow;

enum SEventId {
    EVT_CMD = 10000,           // "EventCmd": a click (mouse, accelerator or Click())
    EVT_CB_SELCHANGE = 10001,  // "EventCBSelChange": a combo box's selected item changed
};

struct SEvent {
    int id = EVT_CMD;
    SWindow* sender = nullptr;
    QString nameFrom;  // the sender's layout name
    int idFrom = 0;    // the sender's identifier
    int newSel = -1;   // EVT_CB_SELCHANGE: the new selection
    bool handled = false;

    // "EventCmd" or "EventCBSelChange".
    const char* GetName() const { return id == EVT_CB_SELCHANGE ? "EventCBSelChange" : "EventCmd"; }
};
