/*
 * Bridges a Qt widget and an off-screen web view. Qt input events are translated into the
 * library's mouse, wheel and key messages, and the view's pixel buffer is copied onto the widget
 * whenever the library reports a changed region. Each entry point first asks Wke() for the
 * resolved library functions and checks view_, so the control falls back to plain-window behaviour
 * when either is missing. The view is created on the first show; after that, attribute changes,
 * resizes and focus changes are forwarded to it. The destructor detaches and destroys the view
 * only while the library is still running.
 */
#include "ui/toolkit/s_wke_webkit.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>
#include <cstring>

#include "settings/data_folders.h"
#include "ui/toolkit/wke_library.h"
#include "wke/wke_keys.h"

namespace {

// Mouse flag bits outside this mask are dropped before they reach the library.
constexpr unsigned kMouseFlagMask = 0x1F;
constexpr unsigned kKeyFlagMask = WKE_REPEAT | WKE_EXTENDED;

unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= WKE_LBUTTON;
    if (buttons & Qt::RightButton) flags |= WKE_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= WKE_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= WKE_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= WKE_CONTROL;
    return flags & kMouseFlagMask;
}

// The message of a press, release or double click of `button` (0 for other buttons).
unsigned ButtonMessage(Qt::MouseButton button, unsigned leftMessage) {
    // Distance of the requested action from the left-button down message. For example,
    // WKE_MSG_LBUTTONUP yields the up-minus-down distance, which added to WKE_MSG_RBUTTONDOWN
    // gives the right button's up message. This relies on the three buttons' message groups
    // sharing one layout.
    const unsigned step = leftMessage - WKE_MSG_LBUTTONDOWN;
    switch (button) {
        case Qt::LeftButton: return WKE_MSG_LBUTTONDOWN + step;
        case Qt::RightButton: return WKE_MSG_RBUTTONDOWN + step;
        case Qt::MiddleButton: return WKE_MSG_MBUTTONDOWN + step;
        // Returning 0 makes FireMouse refuse the event, so the caller ignores it and Qt passes it
        // on.
        default: return 0;
    }
}

// The keys that the classic keyboard reports as extended.
bool IsExtendedKey(int key) {
    switch (key) {
        case Qt::Key_Insert: case Qt::Key_Delete: case Qt::Key_Home: case Qt::Key_End:
        case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Left: case Qt::Key_Right:
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Enter:
            return true;
        default:
            return false;
    }
}

// Repeat comes from Qt's auto-repeat, and extended is set only for the keys listed in
// IsExtendedKey.
unsigned KeyFlags(const QKeyEvent* event) {
    unsigned flags = 0;
    if (event->isAutoRepeat()) flags |= WKE_REPEAT;
    if (IsExtendedKey(event->key())) flags |= WKE_EXTENDED;
    return flags & kKeyFlagMask;
}

}  // namespace

SWkeWebkit::SWkeWebkit() = default;

SWkeWebkit::~SWkeWebkit() {
    // After the library's shutdown every view is already gone.
    if (const WkeFunctions* wke = Wke(); wke && view_) {
        // The handle is cleared before destruction so the view no longer points back at this
        // control.
        wke->wkeSetHandle(view_, nullptr);
        wke->wkeDestroyWebView(view_);
    }
}

bool SWkeWebkit::IsClass(const char* className) const {
    return std::strcmp(className, kClassName) == 0 || SWindow::IsClass(className);
}

// Any kind not listed, including 0 and negative values, falls back to the arrow. Several kinds
// share one shape; for example, 6, 13, 15 and 19 all give the horizontal resize cursor.
Qt::CursorShape SWkeWebkit::CursorForKind(int kind) {
    switch (kind) {
        case 1: return Qt::CrossCursor;
        case 2: return Qt::PointingHandCursor;
        case 3: return Qt::IBeamCursor;
        case 4: return Qt::WaitCursor;
        case 5: return Qt::WhatsThisCursor;
        case 6: case 13: case 15: case 19: return Qt::SizeHorCursor;
        case 7: case 10: case 14: case 18: return Qt::SizeVerCursor;
        case 8: case 12: case 16: return Qt::SizeBDiagCursor;
        case 9: case 11: case 17: return Qt::SizeFDiagCursor;
        case 29: return Qt::SizeAllCursor;
        default: return Qt::ArrowCursor;
    }
}

bool SWkeWebkit::OnAttribute(const QString& name, const QString& value, bool& relayout) {
    // Before the first show only url_ is stored, and CreateView loads it later. Once a view
    // exists, the address reloads at once and the focus policy is recomputed, so an empty url
    // drops the control out of the Tab order.
    if (name.compare(u"url", Qt::CaseInsensitive) == 0) {
        url_ = value;
        if (view_) {
            LoadUrl();
            setFocusPolicy(url_.isEmpty() ? Qt::ClickFocus : Qt::StrongFocus);
        }
        return true;
    }
    if (name == u"alpha") {
        bool ok = false;
        const int alpha = value.toInt(&ok);
        // Non-numeric or out-of-range values such as "300" are rejected and keep the previous
        // alpha. An accepted value triggers a repaint at the new opacity.
        if (!ok || alpha < 0 || alpha > 255) return false;
        alpha_ = alpha;
        update();
        return true;
    }
    return SWindow::OnAttribute(name, value, relayout);
}

// The control's window appears: the view is made once, as described in the header.
void SWkeWebkit::CreateView() {
    // This is set before any check, so a missing library or a failed wkeCreateWebView is not
    // retried on later shows, and the control stays blank.
    created_ = true;
    const WkeFunctions* wke = Wke();
    if (!wke) return;
    view_ = wke->wkeCreateWebView();
    if (!view_) return;
    // The handle and the paint callback's parameter both point at this control; OnPaintUpdated
    // casts the parameter back.
    wke->wkeSetHandle(view_, this);
    wke->wkeSetCookieEnabled(view_, false);
    wke->wkeSetNavigationToNewWindowEnable(view_, false);
    wke->wkeOnPaintUpdated(view_, &SWkeWebkit::OnPaintUpdated, this);
    wke->wkeOnURLChanged(view_, &SWkeWebkit::OnUrlChanged, nullptr);
    // The view starts at the control's current size, and resizeEvent keeps it matching afterwards.
    wke->wkeResize(view_, width(), height());
    LoadUrl();
    // A click gives the view the keyboard; Tab reaches it only once it shows a page (an empty
    // strip, as with advertising off, is no stop for the keyboard).
    setFocusPolicy(url_.isEmpty() ? Qt::ClickFocus : Qt::StrongFocus);
    // Mouse tracking makes moves with no button pressed reach mouseMoveEvent, so hover effects and
    // cursor updates reach the page.
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void SWkeWebkit::LoadUrl() {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_) return;
    const std::string cookieJar = CookieFolderPath() + "cookie.dat";
    wke->wkeSetCookieJarFullPath(view_, cookieJar.c_str());
    wke->wkeLoadURL(view_, url_.toUtf8().constData());
}

void SWkeWebkit::OnPaintUpdated(wkeWebView, void* param, const wkeViewDC*, int x, int y, int cx,
                                int cy) {
    // param is the control pointer registered in CreateView.
    auto* self = static_cast<SWkeWebkit*>(param);
    // View coordinates are the control's own: its client rectangle starts at 0, 0.
    self->update(QRect(x, y, cx, cy).translated(self->rect().topLeft()));
}

void SWkeWebkit::OnUrlChanged(wkeWebView, void*, const wkeString) {}

void SWkeWebkit::showEvent(QShowEvent* event) {
    SWindow::showEvent(event);
    // Only the first show creates the view; created_ keeps hides and reshows from making another.
    if (!created_) CreateView();
}

void SWkeWebkit::paintEvent(QPaintEvent* event) {
    // The base class paints the background first. It stays visible where no view pixels exist and
    // shows through when alpha is below 255.
    SWindow::paintEvent(event);
    const WkeFunctions* wke = Wke();
    const wkeViewDC* dc = wke && view_ ? wke->wkeGetViewDC(view_) : nullptr;
    if (!dc || !dc->bits) return;
    // The QImage wraps the view's buffer with its stride instead of copying it, and is read only
    // within this call.
    const QImage pixels(dc->bits, dc->width, dc->height, dc->stride,
                        QImage::Format_ARGB32_Premultiplied);
    // Only the part of the invalidated rectangle that lies inside the control is drawn.
    const QRect area = event->rect() & rect();
    QPainter painter(this);
    if (alpha_ == 255) {
        // Source mode writes the view's pixels, alpha included, straight over the background
        // instead of blending them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    } else {
        // For example, alpha 128 draws the page at about half opacity over the background.
        painter.setOpacity(alpha_ / 255.0);
    }
    painter.drawImage(area, pixels, area.translated(-rect().topLeft()));
}

void SWkeWebkit::resizeEvent(QResizeEvent* event) {
    SWindow::resizeEvent(event);
    if (const WkeFunctions* wke = Wke(); wke && view_) wke->wkeResize(view_, width(), height());
}

void SWkeWebkit::focusInEvent(QFocusEvent* event) {
    SWindow::focusInEvent(event);
    if (const WkeFunctions* wke = Wke(); wke && view_) wke->wkeSetFocus(view_);
}

void SWkeWebkit::focusOutEvent(QFocusEvent* event) {
    if (const WkeFunctions* wke = Wke(); wke && view_) wke->wkeKillFocus(view_);
    SWindow::focusOutEvent(event);
}

bool SWkeWebkit::FireMouse(unsigned message, QMouseEvent* event) {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_ || message == 0) return false;
    // Positions are made relative to the control's rectangle, whose origin is 0, 0 for a widget.
    const QPoint at = event->position().toPoint() - rect().topLeft();
    const bool handled = wke->wkeFireMouseEvent(view_, message, at.x(), at.y(),
                                                MouseFlags(event->buttons(), event->modifiers()));
    // The cursor is refreshed after every forwarded mouse event, since the page may have changed
    // its cursor kind.
    UpdateCursor();
    return handled;
}

void SWkeWebkit::mousePressEvent(QMouseEvent* event) {
    // Without a view, presses go to the base class. Without the library, FireMouse returns false
    // and the press is ignored.
    if (!view_) return SWindow::mousePressEvent(event);
    // The press takes the focus; Qt keeps the mouse with this control until the release.
    setFocus(Qt::MouseFocusReason);
    if (!FireMouse(ButtonMessage(event->button(), WKE_MSG_LBUTTONDOWN), event)) event->ignore();
}

void SWkeWebkit::mouseReleaseEvent(QMouseEvent* event) {
    if (!view_) return SWindow::mouseReleaseEvent(event);
    if (!FireMouse(ButtonMessage(event->button(), WKE_MSG_LBUTTONUP), event)) event->ignore();
}

void SWkeWebkit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!view_) return SWindow::mouseDoubleClickEvent(event);
    if (!FireMouse(ButtonMessage(event->button(), WKE_MSG_LBUTTONDBLCLK), event)) event->ignore();
}

void SWkeWebkit::mouseMoveEvent(QMouseEvent* event) {
    if (!view_) return SWindow::mouseMoveEvent(event);
    if (!FireMouse(WKE_MSG_MOUSEMOVE, event)) event->ignore();
}

void SWkeWebkit::wheelEvent(QWheelEvent* event) {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_) return SWindow::wheelEvent(event);
    const QPoint at = event->position().toPoint() - rect().topLeft();
    // Only the vertical wheel angle is passed on; horizontal scrolling is not forwarded.
    if (!wke->wkeFireMouseWheelEvent(view_, at.x(), at.y(), event->angleDelta().y(),
                                     MouseFlags(event->buttons(), event->modifiers())))
        event->ignore();
}

void SWkeWebkit::keyPressEvent(QKeyEvent* event) {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_) return SWindow::keyPressEvent(event);
    // A key with no mapping gives 0 and sends no key-down, though its typed text may still be sent
    // below.
    const unsigned code = wke::VirtualKeyFromQt(event->key());
    const unsigned flags = KeyFlags(event);
    // F12 opens the developer tools and is still sent to the page as a key-down.
    if (code == wke::kVirtualKeyF12) wke->wkeSetDebugConfig(view_, "showDevTools", "");
    bool handled = code != 0 && wke->wkeFireKeyDownEvent(view_, code, flags, false);
    // The characters the key types follow as their own events, as on the classic desktop.
    for (const char32_t character : event->text().toUcs4())
        if (character >= 0x20 && character != 0x7F)
            handled = wke->wkeFireKeyPressEvent(view_, character, flags, false) || handled;
    // The event is ignored, and so passed on, only when neither the key-down nor any character was
    // handled. The character call sits before || so it is never skipped once handled is true.
    if (!handled) event->ignore();
}

void SWkeWebkit::keyReleaseEvent(QKeyEvent* event) {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_) return SWindow::keyReleaseEvent(event);
    const unsigned code = wke::VirtualKeyFromQt(event->key());
    // A key with no mapping, or one the view did not take, is passed on.
    if (code == 0 || !wke->wkeFireKeyUpEvent(view_, code, KeyFlags(event), false)) event->ignore();
}

void SWkeWebkit::inputMethodEvent(QInputMethodEvent* event) {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_) return SWindow::inputMethodEvent(event);
    // Only committed text is sent, one code point at a time with no flags; preedit text is not
    // forwarded. The event is always accepted.
    for (const char32_t character : event->commitString().toUcs4())
        wke->wkeFireKeyPressEvent(view_, character, 0, false);
    event->accept();
}

// The input method places its windows just below the page's caret.
QVariant SWkeWebkit::inputMethodQuery(Qt::InputMethodQuery query) const {
    const WkeFunctions* wke = Wke();
    if (!wke || !view_) return SWindow::inputMethodQuery(query);
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        const wkeRect caret = wke->wkeGetCaret(view_);
        // The caret arrives in view coordinates and is shifted by the control's origin.
        return QRect(rect().left() + caret.x, rect().top() + caret.y, caret.w, caret.h);
    }
    // Reporting the input method as enabled keeps it active for the whole life of the view.
    if (query == Qt::ImEnabled) return true;
    return SWindow::inputMethodQuery(query);
}

bool SWkeWebkit::focusNextPrevChild(bool next) {
    // While a view exists, Tab and Backtab never move focus, so they reach keyPressEvent and the
    // page.
    return view_ ? false : SWindow::focusNextPrevChild(next);
}

void SWkeWebkit::UpdateCursor() {
    // The page's current cursor kind is read back from the view and mapped through CursorForKind.
    if (const WkeFunctions* wke = Wke(); wke && view_)
        setCursor(CursorForKind(wke->wkeGetCursorInfoType(view_)));
}
