// SMenu: a popup menu loaded from an "SMENU" resource or built with AppendMenuW.
//
// Resource format: <menu iconSkin="skin"><item id="1" icon="0">text</item><sep/>
// <item id="2" disable="1">...</item></menu>. TrackPopupMenu shows the menu at a screen point
// and waits for the choice; the chosen identifier then arrives at the owner as WM_COMMAND
// (wParam = identifier, lParam = 0), and is also returned (0: nothing chosen).
//
// Threads: the user-interface thread.
#pragma once

#include <QString>
#include <memory>

class QMenu;
class SHostWnd;

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

class SMenu {
public:
    SMenu();
    ~SMenu();

    // "menu", "SMENU:menu" or any "KIND:NAME"; false when missing or malformed.
    bool LoadMenuW(const QString& resource);
    bool AppendMenuW(unsigned flags, int id, const QString& text);
    // Greys (MF_GRAYED) or enables (MF_STRING) the item `id`; false when there is none.
    bool EnableMenuItem(int id, unsigned flags);
    int GetItemCount() const;
    // Shows the menu at (x, y) on the screen; see above.
    int TrackPopupMenu(unsigned flags, int x, int y, SHostWnd* owner);
    QMenu* GetMenu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
};
