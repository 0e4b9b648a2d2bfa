// SHostWnd: a top-level window built from a layout resource ("LAYOUT:NAME"), and
// SHostDialog, the same run as a dialog.
//
// Lifecycle: construct with the layout name, Create() builds the window hidden from the layout
// (false with GetLastError() when the layout is missing or malformed), ShowWindow() shows it,
// DestroyWindow() ends it (timers stop, WM_DESTROY is sent, queued messages are dropped, and
// SApplication::Run returns if it was the main window). Create does not send WM_INITDIALOG:
// the creator sends it (SHostDialog::DoModal does so itself).
//
// Subclasses override OnMessage (window messages: WM_TIMER, WM_COMMAND, WM_USER + n, mouse
// messages on the window's background, WM_CLOSE, WM_SYSCOMMAND ...) and OnEvent (control
// events); both return true when they handled the message or event.
//
// Frames: a translucent window whose root draws a frame skin ("skin" with "margin" on <root>)
// shows that shadow only while the desktop composites and the window is not maximised;
// otherwise the root loses its margin and is painted plainly in the skin's body colour, so
// no black band and no dark corners appear (SCompositor tells of changes).
//
// Keyboard: Tab walks every control that takes clicks in reading order (rows from top to
// bottom, left to right within a row); the order is rebuilt whenever the window is laid out.
//
// Threads: everything on the user-interface thread, except PostMessage and PostTarget, which
// any thread may call; posted messages arrive in the order posted, on the user-interface thread.
#pragma once

#include <QEventLoop>
#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>

#include "ui/toolkit/messages.h"
#include "ui/toolkit/s_event.h"
#include "ui/toolkit/s_window.h"

class SHostWnd;

// A handle for posting to a window from any thread; posting after the window is gone does
// nothing and returns false.
class SPostTarget {
public:
    bool PostMessage(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

private:
    friend class SHostWnd;
    struct Mailbox;
    std::shared_ptr<Mailbox> mailbox_;
};

class SHostWnd : public QWidget {
public:
    // `layout` is "LAYOUT:NAME" or just "NAME".
    explicit SHostWnd(const QString& layout);
    ~SHostWnd() override;

    // Builds the window (hidden). `owner` (may be null) keeps it above its owner; cx, cy of 0
    // mean the layout's design size; x, y place it (0,0 leaves placement to CenterWindow).
    bool Create(SHostWnd* owner = nullptr, int x = 0, int y = 0, int cx = 0, int cy = 0);
    bool IsWindow() const { return root_ != nullptr && !destroyed_; }
    void DestroyWindow();
    const QString& GetLastError() const { return lastError_; }

    SWindow* GetRoot() const { return root_; }
    SWindow* FindChildByName(const QString& name) const;
    SWindow* FindChildByID(int id) const;
    template <class T>
    T* FindChildByName2(const QString& name) const {
        return root_ ? root_->FindChildByName2<T>(name) : nullptr;
    }

    void ShowWindow(int cmdShow);
    bool IsWindowVisible() const { return isVisible() && !isMinimized(); }
    bool IsZoomed() const { return isMaximized(); }
    // Centres over the owner when it is visible, else over the screen.
    void CenterWindow();
    void MoveWindow(int x, int y, int cx, int cy);
    void SetWindowPos(ZOrder order, int x, int y, int cx, int cy, unsigned flags);
    // Screen rectangle of the window (the frame is ours, so it equals the client area).
    QRect GetWindowRect() const { return geometry(); }
    QSize GetDesignSize() const { return designSize_; }
    void SetWindowTitle(const QString& title) { setWindowTitle(title); }

    // Synchronous: runs the handler now and returns its result.
    LRESULT SendMessage(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queued: safe from any thread; false when the window is gone.
    bool PostMessage(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
    SPostTarget PostTarget() const;

    // WM_TIMER with wParam = id every `elapseMs`; setting an id again restarts it.
    bool SetTimer(unsigned id, unsigned elapseMs);
    bool KillTimer(unsigned id);

    // Called by controls.
    void FireEvent(SEvent& event);

    // Whether the frame's shadow margin is drawn now (see Frames above).
    bool ShowsShadow() const { return showsShadow_; }
    // Rebuilds the Tab order in reading order (done after every layout).
    void UpdateTabOrder();

protected:
    virtual bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual bool OnEvent(SEvent& event);
    // What happens to a message no handler took (WM_CLOSE destroys, WM_SYSCOMMAND sizes ...).
    virtual LRESULT DefaultMessage(unsigned msg, WPARAM wParam, LPARAM lParam);

    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

    QString layoutName_;

private:
    bool LoadLayout();
    void LayoutRoot();
    void BringToFront();
    void SendSizeMessage();
    int ResizeEdgesAt(const QPoint& pos) const;
    void ApplyFrame();

    SWindow* root_ = nullptr;
    // The root's frame as the layout gives it; empty skin: the window has no frame to manage.
    QString frameSkin_;
    QString frameMargin_;
    bool showsShadow_ = false;
    int compositorToken_ = 0;
    SHostWnd* owner_ = nullptr;
    QSize designSize_;
    bool resizable_ = false;
    bool destroyed_ = false;
    bool closing_ = false;
    bool creating_ = false;
    QHash<unsigned, int> timers_;  // our id -> Qt timer id
    SPostTarget post_;
    QString lastError_;
};

class SHostDialog : public SHostWnd {
public:
    using SHostWnd::SHostWnd;

    // Creates the window if needed, sends WM_INITDIALOG, centres and shows it modally, and
    // returns the code given to EndDialog.
    int DoModal(SHostWnd* owner = nullptr);
    // Ends DoModal with `code` (or, when not modal, hides the window).
    void EndDialog(int code);
    bool IsModal() const { return loop_ != nullptr; }

protected:
    // Unhandled clicks of identifiers 1 and 2 end the dialog with those codes; WM_CLOSE ends
    // it with 2.
    bool OnEvent(SEvent& event) override;
    LRESULT DefaultMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    // Enter clicks the default button (`btn_dir_ok`, or the only button of a one-button
    // dialog); Escape clicks the cancel button (`btn_dir_cancel` when it is not that only
    // button), else the caption's `btn_close`. A focused button takes Space and Enter itself.
    void keyPressEvent(QKeyEvent* event) override;

public:
    // The buttons Enter and Escape click (nullptr: none), as described above.
    SWindow* DefaultButton() const;
    SWindow* CancelButton() const;

private:
    QEventLoop* loop_ = nullptr;
    int result_ = 0;
};
