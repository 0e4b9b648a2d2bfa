/*
 * Builds a Qt popup menu either from an XML menu resource or item by item, keeping each item's
 * identifier in its action's data so that EnableMenuItem and TrackPopupMenu can find it again.
 * LoadMenuW turns every <item> into a call to AppendMenuW and then attaches the item's icon to the
 * action just added. TrackPopupMenu blocks until the menu closes, then sends the chosen identifier
 * to a live owner as WM_COMMAND and also returns it.
 */
#include "ui/toolkit/s_menu.h"

#include <QDomDocument>
#include <QMenu>

#include "ui/toolkit/messages.h"
#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_host_wnd.h"
#include "ui/toolkit/s_skin.h"

SMenu::SMenu() : menu_(std::make_unique<QMenu>()) {
    menu_->setStyleSheet(
        QStringLiteral("QMenu { background: #ffffff; border: 1px solid #d5d5d5; padding: 4px 0; }"
                       "QMenu::item { padding: 6px 24px 6px 12px; color: #333333; }"
                       "QMenu::item:selected { background: #e8effc; }"
                       "QMenu::item:disabled { color: #aaaaaa; }"
                       "QMenu::separator { height: 1px; background: #e5e5e5; margin: 4px 8px; }"));
}

SMenu::~SMenu() = default;

bool SMenu::LoadMenuW(const QString& resource) {
    SApplication* app = SApplication::getSingletonPtr();
    // A name without a kind gets the SMENU kind, so "main" loads "SMENU:main", while "XML:main" is
    // used as given.
    const QString full = resource.contains(u':') ? resource : QStringLiteral("SMENU:") + resource;
    QByteArray xml;
    if (!app || !app->LoadResource(full, xml)) return false;
    QDomDocument doc;
    if (!doc.setContent(xml)) return false;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != u"menu") return false;
    const QFont font = SApplication::MakeFont(app->GetDefaultFont().family(), 13);
    menu_->setFont(font);
    for (QDomElement item = root.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        if (item.tagName() == u"sep") {
            menu_->addSeparator();
            continue;
        }
        // Any element other than <sep> or <item> fails the load; items added before it stay in the
        // menu.
        if (item.tagName() != u"item") return false;
        bool ok = false;
        const int id = item.attribute(QStringLiteral("id")).toInt(&ok);
        // A missing or non-numeric id also fails the load.
        if (!ok) return false;
        const bool disabled = item.attribute(QStringLiteral("disable")) == u"1";
        AppendMenuW(disabled ? MF_GRAYED : MF_STRING, id, app->ResolveValue(item.text().trimmed()));
        const QString icon = item.attribute(QStringLiteral("icon"));
        if (!icon.isEmpty()) {
            QByteArray image;
            // An icon that cannot be loaded leaves the item without an icon rather than failing.
            if (app->LoadResource(icon, image)) {
                // The item is never a separator here, so the last action is the one AppendMenuW
                // has just added.
                menu_->actions().back()->setIcon(QIcon(QPixmap::fromImage(DecodeImage(image))));
            }
        }
    }
    return true;
}

bool SMenu::AppendMenuW(unsigned flags, int id, const QString& text) {
    if (flags & MF_SEPARATOR) {
        menu_->addSeparator();
        return true;
    }
    QAction* action = menu_->addAction(text);
    action->setData(id);
    action->setEnabled(!(flags & MF_GRAYED));
    return true;
}

bool SMenu::EnableMenuItem(int id, unsigned flags) {
    bool found = false;
    // Separators are skipped; every item with this id changes, and the result is true if at least
    // one matched.
    for (QAction* action : menu_->actions())
        if (!action->isSeparator() && action->data().toInt() == id) {
            action->setEnabled(!(flags & MF_GRAYED));
            found = true;
        }
    return found;
}

int SMenu::GetItemCount() const {
    // Separators count as items too.
    return static_cast<int>(menu_->actions().size());
}

int SMenu::TrackPopupMenu(unsigned, int x, int y, SHostWnd* owner) {
    QAction* chosen = menu_->exec(QPoint(x, y));
    if (!chosen || chosen->isSeparator()) return 0;
    const int id = chosen->data().toInt();
    // The WM_COMMAND is sent synchronously, so the owner handles it before the identifier is
    // returned.
    if (owner && owner->IsWindow()) owner->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
    return id;
}
