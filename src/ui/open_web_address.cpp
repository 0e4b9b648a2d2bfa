#include "ui/open_web_address.h"

#include <QDesktopServices>
#include <QUrl>

#include "settings/debug_trace.h"

bool OpenWebAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        DebugTrace("OpenWebAddress: refused '%s'\n", address.toUtf8().constData());
        return false;
    }
    return QDesktopServices::openUrl(url);
}
