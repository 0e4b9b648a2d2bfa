/*
 * A frameless top-level window that loads an XML layout through SApplication, builds its SWindow
 * tree under a root control and offers a message API on top of Qt events. Mouse, close, resize,
 * timer and posted events become messages: SendMessage gives each message to OnMessage first and
 * falls back to DefaultMessage. Control events arrive through FireEvent and go to OnEvent. Posts
 * from other threads go through a shared mailbox that the destructor clears under its lock. The
 * frame follows SCompositor: the shadow skin is drawn only while compositing and not maximised.
 * SHostDialog adds a nested event loop for modal use and maps OK, Cancel, close, Enter and Escape
 * to EndDialog or to button clicks.
 */
#include "ui/toolkit/s_host_wnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDomDocument>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <mutex>

#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_compositor.h"
#include "ui/toolkit/s_controls.h"
#include "ui/toolkit/s_skin.h"

namespace {

// Registered once, this type marks posted messages, so DestroyWindow can remove exactly those from
// the queue.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(unsigned m, WPARAM w, LPARAM l)
        : QEvent(kMessageEvent), msg(m), wParam(w), lParam(l) {}
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
};

constexpr int kResizeBorder = 5;

// Whether a caption control exists anywhere below `window` (the class test, not a QObject
// cast: the toolkit's controls carry no meta-object of their own).
bool HasCaption(const SWindow* window) {
    // Depth-first, so a caption nested at any depth counts.
    for (const SWindow* child : window->GetChildren())
        if (child->IsClass(SCaption::kClassName) || HasCaption(child)) return true;
    return false;
}

}  // namespace

// The window a post goes to; cleared (under the lock) when the window goes away, so a post
// from another thread never reaches a deleted window. Qt drops events still queued for it.
struct SPostTarget::Mailbox {
    std::mutex mutex;
    SHostWnd* target = nullptr;
};

// A default SPostTarget has no mailbox and refuses to post. The lock is held across postEvent so
// the destructor cannot clear the target between the check and the post. Qt takes ownership of the
// event.
bool SPostTarget::PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) const {
    if (!mailbox_) return false;
    std::lock_guard lock(mailbox_->mutex);
    if (!mailbox_->target) return false;
    QCoreApplication::postEvent(mailbox_->target, new MessageEvent(msg, wParam, lParam));
    return true;
}

SHostWnd::SHostWnd(const QString& layout)
    : layoutName_(layout.contains(u':') ? layout : QStringLiteral("LAYOUT:") + layout) {
    // Copies handed out by PostTarget share this mailbox, so they all see the target cleared.
    post_.mailbox_ = std::make_shared<SPostTarget::Mailbox>();
    post_.mailbox_->target = this;
    // Closing never deletes the window; whoever created it keeps ownership.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

SHostWnd::~SHostWnd() {
    // The listener is removed first, so the compositor never calls ApplyFrame on a window being
    // destroyed.
    if (compositorToken_) SCompositor::Instance().RemoveListener(compositorToken_);
    std::lock_guard lock(post_.mailbox_->mutex);
    post_.mailbox_->target = nullptr;
}

bool SHostWnd::Create(SHostWnd* owner, int x, int y, int cx, int cy) {
    // A second Create on a live window changes nothing and succeeds.
    if (IsWindow()) return true;
    owner_ = owner;
    destroyed_ = false;
    if (!LoadLayout()) return false;
    // Zero or negative sizes take the layout's design size. Create(nullptr, 0, 0, 0, 0) with a
    // 400×300 layout gives 400×300 at the default position, because (0, 0) means "do not move".
    const QSize size(cx > 0 ? cx : designSize_.width(), cy > 0 ? cy : designSize_.height());
    resize(size);
    if (x != 0 || y != 0) move(x, y);
    // The frame (skin, background, margin) is set before the root lays out its children, so they
    // are placed inside the final margin.
    ApplyFrame();
    LayoutRoot();
    if (owner_) {
        // Stay above the owner without becoming its child widget (the owner does not own us).
        winId();
        if (owner_->windowHandle() && windowHandle())
            windowHandle()->setTransientParent(owner_->windowHandle());
    }
    return true;
}

bool SHostWnd::LoadLayout() {
    SApplication* app = SApplication::getSingletonPtr();
    QByteArray xml;
    if (!app || !app->LoadResource(layoutName_, xml)) {
        lastError_ = QStringLiteral("layout %1 not found").arg(layoutName_);
        return false;
    }
    QDomDocument doc;
    QString parseError;
    int line = 0;
    if (!doc.setContent(xml, &parseError, &line)) {
        lastError_ =
            QStringLiteral("layout %1: %2 at line %3").arg(layoutName_, parseError).arg(line);
        return false;
    }
    const QDomElement host = doc.documentElement();
    const QDomElement rootElement = host.firstChildElement(QStringLiteral("root"));
    bool okW = false, okH = false;
    // Missing or non-numeric width or height make toInt fail, and the check below rejects the
    // layout.
    designSize_ = QSize(host.attribute(QStringLiteral("width")).toInt(&okW),
                        host.attribute(QStringLiteral("height")).toInt(&okH));
    if (host.tagName() != u"host" || rootElement.isNull() || !okW || !okH) {
        lastError_ =
            QStringLiteral("layout %1: expected <host width height><root>").arg(layoutName_);
        return false;
    }
    // Only the exact value "1" turns a flag on.
    const auto flag = [&](const char* name) { return host.attribute(QLatin1String(name)) == u"1"; };
    resizable_ = flag("resizable");
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (flag("toolWindow")) flags |= Qt::Tool;
    if (flag("topmost")) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground, flag("translucent"));
    setWindowTitle(app->ResolveValue(host.attribute(QStringLiteral("title"))));
    const QString icon = host.attribute(QStringLiteral("icon"));
    if (!icon.isEmpty()) {
        QByteArray image;
        if (app->LoadResource(QStringLiteral("ICON:") + icon, image))
            setWindowIcon(QIcon(QPixmap::fromImage(DecodeImage(image))));
    }
    // A fixed window is pinned to the design size. A resizable one gets a minimum of 100×60 unless
    // minWidth and minHeight say otherwise.
    if (!resizable_)
        setFixedSize(designSize_);
    else
        setMinimumSize(host.attribute(QStringLiteral("minWidth"), QStringLiteral("100")).toInt(),
                       host.attribute(QStringLiteral("minHeight"), QStringLiteral("60")).toInt());

    // Reloading discards the previous tree.
    delete root_;
    root_ = new SWindow;
    // While creating_ is set, FireEvent drops events. The scope guard clears it on every return
    // path, including failures.
    creating_ = true;
    const auto created = qScopeGuard([this] { creating_ = false; });
    root_->setParent(this);
    root_->setFont(app->GetDefaultFont());
    root_->setGeometry(rect());
    QString error;
    const QDomNamedNodeMap attributes = rootElement.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attr = attributes.item(i).toAttr();
        // A bad attribute is recorded but the loop goes on; only the last bad name is reported,
        // and the children are then not built.
        if (!root_->SetAttribute(attr.name(), attr.value()))
            error = QStringLiteral("bad attribute %1 on <root>").arg(attr.name());
    }
    if (error.isEmpty()) root_->CreateChildren(rootElement, error);
    if (!error.isEmpty()) {
        lastError_ = QStringLiteral("layout %1: %2").arg(layoutName_, error);
        // On failure the partly built tree is deleted, so root_ is either complete or null.
        delete root_;
        root_ = nullptr;
        return false;
    }
    // Accelerators go on this window, now that every control has it as an ancestor.
    const std::function<void(SWindow*)> install = [&](SWindow* window) {
        window->InstallAccelerator();
        for (SWindow* child : window->GetChildren()) install(child);
    };
    install(root_);
    root_->show();
    // Only a translucent window keeps a frame skin. Otherwise frameSkin_ is empty, ApplyFrame
    // returns at once and no compositor listener is added.
    frameSkin_ = testAttribute(Qt::WA_TranslucentBackground)
                     ? rootElement.attribute(QStringLiteral("skin"))
                     : QString();
    frameMargin_ = rootElement.attribute(QStringLiteral("margin"));
    // The token check registers at most one listener per window, however often the layout is
    // reloaded.
    if (!frameSkin_.isEmpty() && !compositorToken_)
        compositorToken_ = SCompositor::Instance().AddListener([this](bool) { ApplyFrame(); });
    return true;
}

// Without a compositor the transparent shadow pixels would show black, and a maximised
// window has no room for a shadow: the root then fills the whole window in its body colour,
// with square corners. The resize border stays the window's outer 5 pixels either way.
void SHostWnd::ApplyFrame() {
    if (!root_ || frameSkin_.isEmpty()) return;
    // Both conditions matter: no compositor, or a maximised window, means no shadow.
    const bool shadow = SCompositor::Instance().IsCompositing() && !isMaximized();
    showsShadow_ = shadow;
    SApplication* app = SApplication::getSingletonPtr();
    const SSkin* skin = app ? app->GetSkin(frameSkin_) : nullptr;
    // Without the skin the body falls back to white.
    const QColor body = skin ? skin->CenterColor() : QColor(Qt::white);
    if (shadow) {
        root_->SetAttribute(QStringLiteral("colorBkgnd"), QStringLiteral("#00000000"));
        root_->SetAttribute(QStringLiteral("skin"), frameSkin_);
        if (!frameMargin_.isEmpty()) root_->SetAttribute(QStringLiteral("margin"), frameMargin_);
    } else {
        root_->SetAttribute(QStringLiteral("skin"), QString());
        // The alpha is dropped so that the body is fully opaque.
        root_->SetAttribute(QStringLiteral("colorBkgnd"),
                            QColor(body.red(), body.green(), body.blue()).name());
        if (!frameMargin_.isEmpty())
            root_->SetAttribute(QStringLiteral("margin"), QStringLiteral("0"));
    }
    // The margin may have changed, so the children are repositioned.
    root_->UpdateChildrenPosition();
    root_->update();
}

void SHostWnd::UpdateTabOrder() {
    if (!root_) return;
    struct Stop {
        QWidget* widget;
        QRect rect;
    };
    std::vector<Stop> stops;
    // Only widgets that take the Tab key and belong to this top-level window join the chain.
    for (QWidget* widget : root_->findChildren<QWidget*>())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->window() == this)
            stops.push_back({widget, QRect(widget->mapTo(this, QPoint(0, 0)), widget->size())});
    // Rows: a control whose middle lies within the first control of a row belongs to it.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.rect.top() < b.rect.top(); });
    std::vector<std::vector<Stop>> rows;
    for (const Stop& stop : stops) {
        const int middle = stop.rect.center().y();
        // A control starts a new row when its vertical middle is below the bottom of the row's
        // first control. First control at top 10, height 20 (bottom 29): a control at top 15,
        // height 10 (middle 19) joins its row; one at top 40 starts a new row.
        if (rows.empty() || middle > rows.back().front().rect.bottom()) rows.emplace_back();
        rows.back().push_back(stop);
    }
    QWidget* previous = nullptr;
    for (auto& row : rows) {
        // Left to right within a row. The stable sort keeps creation order for equal left edges.
        std::stable_sort(row.begin(), row.end(), [](const Stop& a, const Stop& b) {
            return a.rect.left() < b.rect.left();
        });
        for (const Stop& stop : row) {
            if (previous) QWidget::setTabOrder(previous, stop.widget);
            previous = stop.widget;
        }
    }
}

void SHostWnd::DestroyWindow() {
    if (!IsWindow()) return;
    // Timers stop before WM_DESTROY, so no WM_TIMER arrives after it.
    for (int qtTimer : std::as_const(timers_)) killTimer(qtTimer);
    timers_.clear();
    // WM_DESTROY is sent while the window still counts as live, so handlers can still reach their
    // controls.
    SendMessage(WM_DESTROY);
    // From here on, queued posts reaching event() are swallowed unprocessed.
    destroyed_ = true;
    hide();
    QCoreApplication::removePostedEvents(this, kMessageEvent);
    // The window is hidden, not deleted. The application ends Run when this was the main window.
    if (SApplication* app = SApplication::getSingletonPtr()) app->OnHostDestroyed(this);
}

SWindow* SHostWnd::FindChildByName(const QString& name) const {
    if (!root_) return nullptr;
    // The root itself is compared too, since the root's own search starts below it.
    if (root_->GetName() == name) return root_;
    return root_->FindChildByName(name);
}

SWindow* SHostWnd::FindChildByID(int id) const {
    return root_ ? root_->FindChildByID(id) : nullptr;
}

void SHostWnd::ShowWindow(int cmdShow) {
    if (!IsWindow()) return;
    switch (cmdShow) {
        case SW_HIDE:
            hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            showMaximized();
            break;
        case SW_SHOWNOACTIVATE:
            // The no-activate attribute is set only for this one show and cleared again right
            // after.
            setAttribute(Qt::WA_ShowWithoutActivating, true);
            if (isMinimized())
                showNormal();
            else
                show();
            setAttribute(Qt::WA_ShowWithoutActivating, false);
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            showNormal();
            // Restore and show-normal also bring the window to the front.
            BringToFront();
            break;
        default:
            if (isMinimized())
                showNormal();
            else
                show();
            BringToFront();
            break;
    }
}

void SHostWnd::BringToFront() {
    // The offscreen platform (tests, snapshots) has no stacking order to change.
    if (QGuiApplication::platformName() != u"offscreen") raise();
    activateWindow();
}

void SHostWnd::CenterWindow() {
    QRect area;
    // Centred over a visible owner, otherwise on the window's own screen's available area,
    // otherwise on the primary screen's.
    if (owner_ && owner_->isVisible())
        area = owner_->geometry();
    else if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty()) return;
    // For an area of 0,0,1920×1080, QRect::center() is (959, 539). A 400×300 window then moves to
    // (759, 389).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void SHostWnd::MoveWindow(int x, int y, int cx, int cy) {
    // The fixed size is widened first, because setGeometry cannot go past the old fixed limits.
    if (!resizable_) setFixedSize(cx, cy);
    setGeometry(x, y, cx, cy);
    LayoutRoot();
}

// A hidden window gets its resize event only when shown; the controls are laid out at once.
void SHostWnd::LayoutRoot() {
    if (!root_) return;
    root_->setGeometry(rect());
    root_->UpdateChildrenPosition();
    UpdateTabOrder();
}

void SHostWnd::SetWindowPos(ZOrder order, int x, int y, int cx, int cy, unsigned flags) {
    if (order == ZOrder::Topmost || order == ZOrder::NoTopmost) {
        const bool topmost = order == ZOrder::Topmost;
        // The flag is touched only when it really changes. Changing it hides a shown window, which
        // is then shown again.
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topmost) {
            const bool wasVisible = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, topmost);  // hides a shown window
            if (wasVisible) show();
        }
    } else if (order == ZOrder::Top) {
        BringToFront();
    }
    // SWP_NOMOVE and SWP_NOSIZE skip the move or the resize, so x, y or cx, cy are then ignored.
    if (!(flags & SWP_NOMOVE)) move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        if (!resizable_) setFixedSize(cx, cy);
        resize(cx, cy);
        LayoutRoot();
    }
}

LRESULT SHostWnd::SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A true from OnMessage skips DefaultMessage entirely and returns OnMessage's result.
    if (OnMessage(msg, wParam, lParam, result)) return result;
    return DefaultMessage(msg, wParam, lParam);
}

bool SHostWnd::PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    return post_.PostMessage(msg, wParam, lParam);
}

SPostTarget SHostWnd::PostTarget() const {
    return post_;
}

bool SHostWnd::SetTimer(unsigned id, unsigned elapseMs) {
    if (!IsWindow()) return false;
    // Reusing an id replaces the running timer.
    KillTimer(id);
    const int qtTimer = startTimer(static_cast<int>(elapseMs), Qt::PreciseTimer);
    // startTimer returns 0 when Qt cannot start the timer.
    if (qtTimer == 0) return false;
    timers_.insert(id, qtTimer);
    return true;
}

bool SHostWnd::KillTimer(unsigned id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    killTimer(*it);
    timers_.erase(it);
    return true;
}

void SHostWnd::FireEvent(SEvent& event) {
    // Events are dropped while the layout is being built or after the window is destroyed;
    // `handled` then stays as it was.
    if (!IsWindow() || creating_) return;
    event.handled = OnEvent(event);
}

bool SHostWnd::OnMessage(unsigned, WPARAM, LPARAM, LRESULT&) {
    return false;
}
bool SHostWnd::OnEvent(SEvent&) {
    return false;
}

LRESULT SHostWnd::DefaultMessage(unsigned msg, WPARAM wParam, LPARAM) {
    // WM_CLOSE destroys the window by default; subclasses that want to keep it open handle
    // WM_CLOSE themselves.
    if (msg == WM_CLOSE) DestroyWindow();
    if (msg == WM_SYSCOMMAND) {
        // The low four bits of wParam are masked off before the command is matched.
        switch (wParam & 0xFFF0) {
            case SC_MINIMIZE:
                showMinimized();
                break;
            case SC_MAXIMIZE:
                showMaximized();
                break;
            case SC_RESTORE:
                showNormal();
                break;
            case SC_CLOSE:
                SendMessage(WM_CLOSE);
                break;
            default:
                break;
        }
    }
    return 0;
}

bool SHostWnd::event(QEvent* event) {
    if (event->type() == kMessageEvent) {
        const auto* message = static_cast<MessageEvent*>(event);
        // Posts that arrive after DestroyWindow are accepted but not delivered.
        if (!destroyed_) SendMessage(message->msg, message->wParam, message->lParam);
        return true;
    }
    return QWidget::event(event);
}

void SHostWnd::timerEvent(QTimerEvent* event) {
    // A linear search maps Qt's timer id back to the caller's id, which WM_TIMER carries in
    // wParam.
    for (auto it = timers_.cbegin(); it != timers_.cend(); ++it)
        if (it.value() == event->timerId()) {
            SendMessage(WM_TIMER, it.key(), 0);
            return;
        }
}

void SHostWnd::resizeEvent(QResizeEvent*) {
    LayoutRoot();
    SendSizeMessage();
}

void SHostWnd::SendSizeMessage() {
    if (!IsWindow()) return;
    const WPARAM kind = isMaximized()   ? SIZE_MAXIMIZED
                        : isMinimized() ? SIZE_MINIMIZED
                                        : SIZE_RESTORED;
    // lParam packs the client width and height.
    SendMessage(WM_SIZE, kind, MAKELPARAM(width(), height()));
}

void SHostWnd::closeEvent(QCloseEvent* event) {
    // The window manager's close request becomes WM_CLOSE; the handler decides what happens.
    event->ignore();
    if (IsWindow() && !closing_) {
        closing_ = true;
        SendMessage(WM_CLOSE);
        closing_ = false;
    }
}

int SHostWnd::ResizeEdgesAt(const QPoint& pos) const {
    // A fixed or maximised window has no resize border.
    if (!resizable_ || isMaximized()) return 0;
    int edges = 0;
    // With a width of 400, x = 397 is at or past 395 and gives the right edge. A press at (2, 2)
    // gives left and top together, a corner.
    if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

void SHostWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Any button other than the right one is reported as a left press.
    const unsigned msg = event->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    LRESULT result = 0;
    // Only OnMessage sees presses; a true return stops the move or resize.
    if (OnMessage(msg, 0, MAKELPARAM(pos.x(), pos.y()), result)) return;
    if (event->button() != Qt::LeftButton || !windowHandle()) return;
    if (const int edges = ResizeEdgesAt(pos)) {
        windowHandle()->startSystemResize(static_cast<Qt::Edges>(edges));
        return;
    }
    // A press on a caption (or anywhere in a window without one) moves the window.
    bool onCaption = !root_ || !HasCaption(root_);
    // The walk goes from the widget under the cursor up through its parents. dynamic_cast is used
    // because the widget there may be a plain Qt widget inside a control.
    for (QWidget* w = childAt(pos); w && !onCaption; w = w->parentWidget())
        if (auto* window = dynamic_cast<SWindow*>(w);
            window && window->IsClass(SCaption::kClassName))
            onCaption = true;
    if (onCaption) windowHandle()->startSystemMove();
}

void SHostWnd::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const unsigned msg = event->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
    SendMessage(msg, 0, MAKELPARAM(pos.x(), pos.y()));
}

void SHostWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(pos.x(), pos.y()));
}

void SHostWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Some window systems report the new state after the new size: tell the window again, so
    // WM_SIZE always ends with the right kind (maximised or restored).
    if (event->type() == QEvent::WindowStateChange) {
        // The frame is reapplied because maximising and restoring switch the shadow off and on.
        ApplyFrame();
        SendSizeMessage();
    }
}

int SHostDialog::DoModal(SHostWnd* owner) {
    // -1 means the layout could not be created. A window that is already live is reused, since
    // ending the dialog only hides it.
    if (!IsWindow() && !Create(owner)) return -1;
    SendMessage(WM_INITDIALOG);
    CenterWindow();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    loop_ = &loop;
    // Cancel is the answer unless EndDialog sets another.
    result_ = IDCANCEL;
    ShowWindow(SW_SHOWNORMAL);
    // The default button starts with the focus, so Enter and Space answer it at once and a
    // screen reader names it first.
    if (SWindow* button = DefaultButton()) button->setFocus(Qt::ActiveWindowFocusReason);
    // EndDialog and WM_DESTROY leave this loop through loop_.
    loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
    hide();
    // Modality is reset, so the same window can later be shown without blocking.
    setWindowModality(Qt::NonModal);
    return result_;
}

void SHostDialog::EndDialog(int code) {
    result_ = code;
    if (loop_)
        loop_->exit(code);
    else
        hide();
}

bool SHostDialog::OnEvent(SEvent& event) {
    // Clicks from controls with the IDOK or IDCANCEL identifier end the dialog with that
    // identifier as the result.
    if (event.id == EVT_CMD && (event.idFrom == IDOK || event.idFrom == IDCANCEL)) {
        EndDialog(event.idFrom);
        return true;
    }
    return false;
}

LRESULT SHostDialog::DefaultMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    // Destroying a modal dialog exits its loop with the current result.
    if (msg == WM_DESTROY && loop_) loop_->exit(result_);  // never leave a modal loop behind
    if (msg == WM_CLOSE) {
        // Closing cancels the dialog instead of destroying it.
        EndDialog(IDCANCEL);
        return 0;
    }
    return SHostWnd::DefaultMessage(msg, wParam, lParam);
}

namespace {
SWindow* ShownButton(const SHostWnd& host, const char* name) {
    SWindow* button = host.FindChildByName(QString::fromLatin1(name));
    // Only a visible and enabled button counts.
    return button && button->IsVisible() && !button->IsDisabled(true) ? button : nullptr;
}
}  // namespace

SWindow* SHostDialog::DefaultButton() const {
    if (SWindow* ok = ShownButton(*this, "btn_dir_ok")) return ok;
    // If an OK button exists but is hidden or disabled, Cancel becomes the default. If there is no
    // OK button at all, there is no default.
    return FindChildByName(QStringLiteral("btn_dir_ok")) ? ShownButton(*this, "btn_dir_cancel")
                                                         : nullptr;
}

SWindow* SHostDialog::CancelButton() const {
    SWindow* cancel = ShownButton(*this, "btn_dir_cancel");
    // Escape never presses the default button; it falls back to the close button instead.
    if (cancel && cancel != DefaultButton()) return cancel;
    return ShownButton(*this, "btn_close");
}

void SHostDialog::keyPressEvent(QKeyEvent* event) {
    SWindow* button = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        button = DefaultButton();
    else if (event->key() == Qt::Key_Escape)
        button = CancelButton();
    if (!button) {
        SHostWnd::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeat is swallowed, so holding Enter clicks only once.
    if (!event->isAutoRepeat()) button->Click();
}
