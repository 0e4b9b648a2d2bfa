// libwke_engine.so: the engine behind libwke.so, over Qt WebEngine Widgets.
//
// Each view is a QWebEngineView that is "shown" with Qt::WA_DontShowOnScreen: Chromium renders
// into it as into any widget, but no window ever appears. When its render widget (the view's
// focus proxy) paints a new frame, the view's pixels are grabbed and the host is told through
// the paint-updated callback. The host's input is turned into Qt events and sent to the item
// inside that render widget (a QQuickWidget), which hands them to Chromium: sent to the widget
// itself, presses, keys and focus would go through Qt Quick's focus handling, which drops them
// because the view's window, never on screen, is never the active window. Pages get the bound
// functions from a script injected before their own scripts run; a call is reported through the
// console with a per-process token and dispatched here.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>
#include <memory>
#include <set>

#include "wke/wke_engine.h"
#include "wke/wke_keys.h"

// Qt WebEngine's own start-up step (it makes the shared graphics context the engine needs). It
// runs by itself when a program links Qt WebEngine; loaded as a plugin after the QApplication
// exists, the engine skips it, so we call it before the first view. Exported by Qt WebEngine
// Core, though not declared in its public headers.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}

namespace {

constexpr const char* kBindScriptName = "wke-bound-functions";

class EngineView;

struct EngineState {
    std::set<EngineView*> views;
    std::vector<std::string> boundNames;
    WkeScriptCall call;
    QString token = QStringLiteral("\x01wke-call-%1%2:")
                        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
};

EngineState& State() {
    static EngineState state;
    return state;
}

// The script that defines every bound function in the page: each call passes up to three texts
// (undefined and null as empty texts) through the console, and returns undefined.
QString BindScriptSource() {
    QJsonArray names;
    for (const std::string& name : State().boundNames) names.append(QString::fromStdString(name));
    const QString tokenJson = QString::fromUtf8(
        QJsonDocument(QJsonArray{State().token}).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(function(){var token=%1[0];var log=console.debug.bind(console);"
               "%2.forEach(function(name){window[name]=function(){var a=[];"
               "for(var i=0;i<Math.min(arguments.length,3);i++){var v=arguments[i];"
               "a.push(v===undefined||v===null?'':String(v));}"
               "log(token+JSON.stringify({n:name,a:a}));return undefined;};});})();")
        .arg(tokenJson, QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
}

class Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WkeViewSettings* settings, QObject* parent)
        : QWebEnginePage(profile, parent), settings_(settings) {}

protected:
    // A link that asks for a new window: the same view when allowed, else nothing.
    QWebEnginePage* createWindow(WebWindowType) override {
        return settings_->newWindowsEnabled ? this : nullptr;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        const EngineState& state = State();
        if (!message.startsWith(state.token) || !state.call) return;
        const QJsonObject call =
            QJsonDocument::fromJson(message.mid(state.token.size()).toUtf8()).object();
        std::vector<std::string> args;
        for (const QJsonValue& arg : call.value(QStringLiteral("a")).toArray())
            args.push_back(arg.toString().toStdString());
        state.call(call.value(QStringLiteral("n")).toString().toStdString(), args);
    }

private:
    WkeViewSettings* settings_;
};

int CursorKind(Qt::CursorShape shape) {
    switch (shape) {
        case Qt::CrossCursor: return WkeCursorInfoCross;
        case Qt::PointingHandCursor: return WkeCursorInfoHand;
        case Qt::IBeamCursor: return WkeCursorInfoIBeam;
        case Qt::WaitCursor:
        case Qt::BusyCursor: return WkeCursorInfoWait;
        case Qt::WhatsThisCursor: return WkeCursorInfoHelp;
        case Qt::SizeHorCursor: return WkeCursorInfoEastWestResize;
        case Qt::SizeVerCursor: return WkeCursorInfoNorthSouthResize;
        case Qt::SizeBDiagCursor: return WkeCursorInfoNorthEastSouthWestResize;
        case Qt::SizeFDiagCursor: return WkeCursorInfoNorthWestSouthEastResize;
        case Qt::SplitHCursor: return WkeCursorInfoColumnResize;
        case Qt::SplitVCursor: return WkeCursorInfoRowResize;
        case Qt::SizeAllCursor: return WkeCursorInfoMove;
        default: return WkeCursorInfoPointer;
    }
}

Qt::KeyboardModifiers MouseModifiers(unsigned flags) {
    Qt::KeyboardModifiers modifiers;
    if (flags & WKE_SHIFT) modifiers |= Qt::ShiftModifier;
    if (flags & WKE_CONTROL) modifiers |= Qt::ControlModifier;
    return modifiers;
}

Qt::MouseButtons MouseButtons(unsigned flags) {
    Qt::MouseButtons buttons;
    if (flags & WKE_LBUTTON) buttons |= Qt::LeftButton;
    if (flags & WKE_RBUTTON) buttons |= Qt::RightButton;
    if (flags & WKE_MBUTTON) buttons |= Qt::MiddleButton;
    return buttons;
}

class EngineView final : public QObject, public WkeEngineView {
public:
    explicit EngineView(WkeViewSettings* settings) : settings_(settings) {
        const bool persistent = settings->cookiesEnabled && !settings->cookieJarPath.empty();
        profile_ = persistent ? new QWebEngineProfile(QStringLiteral("wke")) : new QWebEngineProfile();
        if (persistent) {
            profile_->setPersistentStoragePath(QString::fromStdString(settings->cookieJarPath));
            profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        } else {
            profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        }
        // Cookies off: the store takes none, from the network or from scripts.
        profile_->cookieStore()->setCookieFilter(
            [settings](const QWebEngineCookieStore::FilterRequest&) {
                return settings->cookiesEnabled;
            });
        view_ = new QWebEngineView();
        view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        page_ = new Page(profile_, settings, view_);
        view_->setPage(page_);
        view_->resize(std::max(1, settings->width), std::max(1, settings->height));
        view_->installEventFilter(this);
        InstallBindScript();
        connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            if (!settings_->urlChanged) return;
            const wkeStringImpl text{url.toString().toStdString()};
            settings_->urlChanged(settings_->view, settings_->urlParam,
                                  const_cast<wkeStringImpl*>(&text));
        });
        view_->show();
        HookRenderWidget();
        State().views.insert(this);
    }

    ~EngineView() override {
        State().views.erase(this);
        delete devTools_;
        delete view_;  // and its page, before the profile
        delete profile_;
    }

    void InstallBindScript() {
        QWebEngineScriptCollection& scripts = page_->scripts();
        for (const QWebEngineScript& old : scripts.find(QString::fromLatin1(kBindScriptName)))
            scripts.remove(old);
        if (State().boundNames.empty()) return;
        QWebEngineScript script;
        script.setName(QString::fromLatin1(kBindScriptName));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(BindScriptSource());
        scripts.insert(script);
    }

    void Load(const std::string& url) override { page_->load(QUrl(QString::fromStdString(url))); }

    void Resize(int width, int height) override {
        view_->resize(std::max(1, width), std::max(1, height));
        ScheduleGrab();
    }

    const wkeViewDC* ViewDC() override { return image_.isNull() ? nullptr : &dc_; }

    bool FireMouse(unsigned message, int x, int y, unsigned flags) override {
        QWidget* widget = RenderWidget();
        QQuickItem* target = InputItem();
        if (!target) return false;
        QEvent::Type type = QEvent::MouseMove;
        Qt::MouseButton button = Qt::NoButton;
        switch (message) {
            case WKE_MSG_MOUSEMOVE: break;
            case WKE_MSG_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
            case WKE_MSG_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
            case WKE_MSG_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
            case WKE_MSG_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
            case WKE_MSG_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
            case WKE_MSG_RBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::RightButton; break;
            case WKE_MSG_MBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
            case WKE_MSG_MBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
            case WKE_MSG_MBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::MiddleButton; break;
            default: return false;
        }
        Qt::MouseButtons buttons = MouseButtons(flags);
        // Qt lists the pressed button among the buttons of a press, not of a release.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons |= button;
        if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
        const QPointF local(x, y);
        QMouseEvent event(type, local, local, widget->mapToGlobal(local), button, buttons,
                          MouseModifiers(flags));
        event.setTimestamp(++eventTime_);
        QCoreApplication::sendEvent(target, &event);
        return true;
    }

    bool FireWheel(int x, int y, int delta, unsigned flags) override {
        QWidget* widget = RenderWidget();
        QQuickItem* target = InputItem();
        if (!target) return false;
        const QPointF local(x, y);
        QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta),
                          MouseButtons(flags), MouseModifiers(flags), Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
        return true;
    }

    bool FireKey(KeyKind kind, unsigned code, unsigned flags) override {
        QQuickItem* target = InputItem();
        if (!target) return false;
        const bool repeat = (flags & WKE_REPEAT) != 0;
        if (kind == KeyKind::Char) {
            if (code < 0x20 || code == 0x7F) return true;  // the key-down carried it
            const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, modifiers_, text, repeat);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, modifiers_, text, repeat);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
            return true;
        }
        const Qt::Key key = wke::QtKeyFromVirtual(code);
        const bool down = kind == KeyKind::Down;
        if (key == Qt::Key_Shift) modifiers_.setFlag(Qt::ShiftModifier, down);
        if (key == Qt::Key_Control) modifiers_.setFlag(Qt::ControlModifier, down);
        if (key == Qt::Key_Alt) modifiers_.setFlag(Qt::AltModifier, down);
        // Keys whose character the page expects with the key itself; printable text comes
        // separately as the character event.
        QString text;
        if (key == Qt::Key_Return) text = QStringLiteral("\r");
        if (key == Qt::Key_Backspace) text = QStringLiteral("\b");
        if (key == Qt::Key_Tab) text = QStringLiteral("\t");
        if (key == Qt::Key_Escape) text = QStringLiteral("\x1b");
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers_, text, repeat);
        QCoreApplication::sendEvent(target, &event);
        return true;
    }

    void SetFocus(bool focused) override {
        QQuickItem* target = InputItem();
        if (!target) return;
        QFocusEvent event(focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(target, &event);
    }

    wkeRect Caret() override {
        QQuickItem* target = InputItem();
        if (!target) return {0, 0, 0, 0};
        const QRect caret = target->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return {caret.x(), caret.y(), caret.width(), caret.height()};
    }

    int Cursor() override {
        QWidget* target = RenderWidget();
        return target ? CursorKind(target->cursor().shape()) : WkeCursorInfoPointer;
    }

    void ShowDevTools() override {
        if (!devTools_) {
            devTools_ = new QWebEngineView();
            devTools_->setWindowTitle(QStringLiteral("Developer Tools"));
            devTools_->resize(900, 600);
            page_->setDevToolsPage(devTools_->page());
        }
        devTools_->show();
        devTools_->raise();
    }

    void RunScript(const std::string& script) override {
        page_->runJavaScript(QString::fromStdString(script));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::ChildAdded) {
            QTimer::singleShot(0, this, [this] { HookRenderWidget(); });
        } else if (watched == hooked_ && event->type() == QEvent::Paint) {
            ScheduleGrab();  // after this frame is painted
        }
        return false;
    }

private:
    QWidget* RenderWidget() {
        HookRenderWidget();
        return view_->focusProxy();
    }

    // The item that takes the render widget's input: Qt WebEngine's delegate item, somewhere
    // below the root item of the render widget's QQuickWidget.
    QQuickItem* InputItem() {
        auto* widget = qobject_cast<QQuickWidget*>(RenderWidget());
        return widget ? FindDelegateItem(widget->rootObject()) : nullptr;
    }

    static QQuickItem* FindDelegateItem(QQuickItem* item) {
        if (!item) return nullptr;
        if (item->inherits("QtWebEngineCore::RenderWidgetHostViewQtDelegateItem")) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = FindDelegateItem(child)) return found;
        return nullptr;
    }

    // The render widget is made when the first page starts and remade when the page moves to
    // another render process.
    void HookRenderWidget() {
        QWidget* proxy = view_->focusProxy();
        if (!proxy || proxy == hooked_) return;
        if (hooked_) hooked_->removeEventFilter(this);
        hooked_ = proxy;
        hooked_->installEventFilter(this);
        if (settings_->focused) SetFocus(true);
    }

    void ScheduleGrab() {
        if (grabPending_) return;
        grabPending_ = true;
        QTimer::singleShot(0, this, [this] {
            grabPending_ = false;
            Grab();
        });
    }

    void Grab() {
        QImage frame = view_->grab().toImage();
        if (frame.isNull()) return;
        if (frame.size() != view_->size()) frame = frame.scaled(view_->size());
        image_ = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(1.0);
        dc_ = {image_.width(), image_.height(), static_cast<int>(image_.bytesPerLine()),
               image_.constBits()};
        if (settings_->paintUpdated)
            settings_->paintUpdated(settings_->view, settings_->paintParam, &dc_, 0, 0,
                                    image_.width(), image_.height());
    }

    WkeViewSettings* settings_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    Page* page_ = nullptr;
    QPointer<QWidget> hooked_;
    QWebEngineView* devTools_ = nullptr;
    bool grabPending_ = false;
    QImage image_;
    wkeViewDC dc_{};
    Qt::KeyboardModifiers modifiers_;
    quint64 eventTime_ = 0;
};

class Engine final : public WkeEngine {
public:
    WkeEngineView* CreateView(WkeViewSettings* settings) override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        return new EngineView(settings);
    }

    void SetBoundFunctions(const std::vector<std::string>& names, WkeScriptCall call) override {
        State().boundNames = names;
        State().call = std::move(call);
        for (EngineView* view : State().views) view->InstallBindScript();
    }

    void Shutdown() override { State().call = nullptr; }
};

}  // namespace

WkeEngine* wkeCreateEngine() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->thread() != QThread::currentThread()) return nullptr;
    QtWebEngineCore::initialize();
    static Engine engine;
    return &engine;
}
