/*
 * Both checks share WebUrl, so CanOpenWebAddress agrees exactly with what OpenWebAddress would
 * open.
 */
#include "ui/open_web_address.h"

#include <QDesktopServices>
#include <QUrl>

#include "settings/debug_trace.h"
#include "settings/text_helpers.h"

namespace {

QUrl WebUrl(const QString& address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // An address is kept only when IsWebAddress accepts its trimmed text, strict parsing succeeds,
    // and it names a host; otherwise the empty QUrl marks it as refused.
    if (!IsWebAddress(trimmed.toStdString()) || !url.isValid() || url.host().isEmpty()) return {};
    return url;
}

}  // namespace

bool CanOpenWebAddress(const QString& address) {
    return !WebUrl(address).isEmpty();
}

bool OpenWebAddress(const QString& address) {
    const QUrl url = WebUrl(address);
    if (url.isEmpty()) {
        DebugTrace("OpenWebAddress: refused '%s'\n", address.toUtf8().constData());
        return false;
    }
    return QDesktopServices::openUrl(url);
}
