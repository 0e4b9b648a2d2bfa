/*
 * Connects the advertising library's manager to the page in the ad strip. Construction registers
 * the bridge as the manager's callback, and the destructor unregisters it. BindScript exposes
 * adClick to the strip's pages, and each status from the library comes back as an escaped adStatus
 * script sent to the owner window.
 */
#include "ui/app/advertise_ui.h"

#include <QCoreApplication>
#include <QThread>

#include "ui/toolkit/messages.h"
#include "ui/toolkit/s_host_wnd.h"
#include "ui/toolkit/wke_library.h"

CBLLAdvertiseUI::CBLLAdvertiseUI(const std::string& folder) : loader_(folder) {
    manager_ = loader_.GetManager();
    if (manager_) manager_->registerCallback(this);
}

CBLLAdvertiseUI::~CBLLAdvertiseUI() {
    // This runs before any member is destroyed, so the manager stops calling back while loader_
    // still holds the library loaded.
    if (manager_) manager_->registerCallback(nullptr);
}

QString CBLLAdvertiseUI::StatusScript(const QString& status) {
    QString escaped;
    escaped.reserve(status.size());
    for (const QChar c : status) {
        const char16_t unit = c.unicode();
        const bool plain = unit >= 0x20 && unit != 0x7F && unit != 0x2028 && unit != 0x2029 &&
                           unit != u'\'' && unit != u'"' && unit != u'\\' && unit != u'<' &&
                           unit != u'>' && unit != u'&';
        if (plain)
            escaped += c;
        else
            escaped += QStringLiteral("\\u%1").arg(static_cast<unsigned>(unit), 4, 16,
                                                   QLatin1Char('0'));
    }
    return QStringLiteral("adStatus('%1')").arg(escaped);
}

void CBLLAdvertiseUI::OnAdStatus(const char* status) {
    SHostWnd* window = ownerWindow_;
    if (!window) return;  // nothing can run it before the window's initialisation
    const QString script = StatusScript(QString::fromUtf8(status ? status : ""));
    const auto send = [window, &script] {
        window->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&script));
    };
    QCoreApplication* app = QCoreApplication::instance();
    // Capturing the script by reference holds because a blocking queued call waits until the
    // user-interface thread has run send. On that thread itself, or with no application, send runs
    // directly, since a blocking queued call to one's own thread would never return.
    if (!app || QThread::currentThread() == app->thread())
        send();
    else
        QMetaObject::invokeMethod(app, send, Qt::BlockingQueuedConnection);
}

bool CBLLAdvertiseUI::BindScript() {
    if (const WkeFunctions* wke = Wke())
        wke->wkeJsBindFunction("adClick", &CBLLAdvertiseUI::OnAdClick, this, 1);
    return true;
}

jsValue CBLLAdvertiseUI::OnAdClick(jsExecState es, void* param) {
    auto* self = static_cast<CBLLAdvertiseUI*>(param);
    const WkeFunctions* wke = Wke();
    if (!wke) return 0;
    // PrepareAdClick runs for every click, even one whose address turns out empty.
    if (self->uiCallback_) self->uiCallback_->PrepareAdClick(self);
    const std::string address = wke->jsToStringW(es, wke->jsArg(es, 0));
    const std::string detail1 = wke->jsToStringW(es, wke->jsArg(es, 1));
    const std::string detail2 = wke->jsToStringW(es, wke->jsArg(es, 2));
    if (!address.empty() && self->manager_)
        self->manager_->handleClick(address.c_str(), detail1.c_str(), detail2.c_str());
    return wke->jsUndefined();
}
