// SWkeWebkit ("wkeWebkit"): a control that shows a web page, rendered off-screen by the web
// view library (wke_library.h), inside the window.
//
// The control makes its view when it is first shown: tied to this control, cookies off, no new
// windows, the paint-updated callback invalidating what changed, then the "url" attribute's
// address loaded (an empty one loads nothing and starts no browser) and the control made
// focusable. A later "url" reloads in the same view. Painting copies the view's pixels over
// the control, opaque at "alpha" 255 (the default), blended with that alpha below. Mouse
// (coordinates relative to the control, flags masked with 0x1F), wheel, keys (flags masked
// with 0x4100; F12 first opens the developer tools), typed characters, focus and the input
// method's caret go to the view; each event counts as handled when the library says so. The
// cursor follows the page's cursor kind (CursorForKind).
//
// Without the library, or when the view cannot be made, the control stays blank (its
// background) and passes every event on, as a plain window does.
//
// Threads: the user-interface thread.
#pragma once

#include "ui/toolkit/s_window.h"
#include "wke/wke.h"

class SWkeWebkit : public SWindow {
public:
    static constexpr const char* kClassName = "wkeWebkit";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

    SWkeWebkit();
    ~SWkeWebkit() override;

    // The view, or null before the control was shown or when there is none.
    wkeWebView GetWebView() const { return view_; }
    const QString& GetUrl() const { return url_; }

    // The cursor shown for a library cursor kind.
    static Qt::CursorShape CursorForKind(int kind);

protected:
    bool OnAttribute(const QString& name, const QString& value, bool& relayout) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;  // Tab belongs to the page

private:
    void CreateView();
    void LoadUrl();
    bool FireMouse(unsigned message, QMouseEvent* event);
    void UpdateCursor();
    static void OnPaintUpdated(wkeWebView view, void* param, const wkeViewDC* dc, int x, int y,
                               int cx, int cy);
    static void OnUrlChanged(wkeWebView view, void* param, const wkeString url);

    wkeWebView view_ = nullptr;
    QString url_;
    int alpha_ = 255;
    bool created_ = false;
};
