// SWindow: the base of every control of a layout, and a plain container itself ("window").
//
// A control is a Qt widget placed by the toolkit's own layout rules (layout_pos.h): its parent
// re-flows its children when it is resized and whenever "pos", "size", "margin", "extend",
// "weight", "offset" or the visibility of a child changes. It draws, in this order, its
// background colour, its skin (in the state hover/pressed/disabled for clickable controls) and
// its text. Clicks on clickable controls reach the host window's OnEvent as EVT_CMD with the
// control's name and identifier.
//
// Keyboard and screen readers: a clickable control takes the focus from Tab (not from a mouse
// click), shows it with a blue ring (not for the focus a window gives it on opening), and
// Space or Enter clicks it. Its accessible name is its
// text, or its tooltip when it has no text; screen readers see it as a button (a link, a radio
// button) that can be pressed.
//
// Threads: the user-interface thread only.
#pragma once

#include <QColor>
#include <QDomElement>
#include <QMargins>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/toolkit/layout_pos.h"

class SHostWnd;
class SSkin;
class QShortcut;

class SWindow : public QWidget {
public:
    static constexpr const char* kClassName = "window";

    SWindow();
    ~SWindow() override;

    // Class name (the XML tag) and the class test, which also accepts every base class.
    virtual const char* GetObjectClass() const { return kClassName; }
    virtual bool IsClass(const char* className) const;

    const QString& GetName() const { return name_; }
    int GetID() const { return id_; }
    void SetID(int id) { id_ = id; }

    // The parent control (nullptr for the root) and the host window.
    SWindow* GetParent() const;
    SHostWnd* GetHostWnd() const;
    std::vector<SWindow*> GetChildren() const;

    // Searches the subtree below (not including) this window; depth -1 is unlimited.
    SWindow* FindChildByName(const QString& name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    // Typed form: nullptr (and a trace line) when the control is missing or of another class.
    template <class T>
    T* FindChildByName2(const QString& name, int depth = -1) const {
        return static_cast<T*>(CheckClass(FindChildByName(name, depth), T::kClassName, name));
    }

    // Sets an attribute given as text, as in the layout XML. Values "@string/x" and "@color/x"
    // come from the UI definition. False for an unknown attribute or a malformed value (the
    // window is then unchanged).
    bool SetAttribute(const QString& name, const QString& value);
    // The last text given for an attribute (empty when never set).
    QString GetAttribute(const QString& name) const;

    // Own visibility (the "visible"/"show" attribute); a visible window inside a hidden parent
    // stays visible in this sense. Hidden windows take no room in a box.
    void SetVisible(bool visible);
    bool IsVisible() const { return visible_; }
    void EnableWindow(bool enable);
    // True when this window (or, with checkParents, any ancestor) is disabled.
    bool IsDisabled(bool checkParents = false) const;
    void SetFocus();
    void Invalidate();

    QString GetWindowText() const { return text_; }
    virtual void SetWindowText(const QString& text);

    // Rectangle in the parent control's coordinates (the root's: the host's client area).
    QRect GetWindowRect() const { return geometry(); }
    QRect GetClientRect() const { return rect(); }
    // Where children go: the client rectangle less "margin" (alias "padding").
    QRect GetContentRect() const;

    // Natural ("-1") size for a width limit (-1: none): skin size, text size or box size.
    virtual QSize GetDesiredSize(int widthLimit) const;

    // Re-flows the children now (the toolkit calls it when something changes).
    void UpdateChildrenPosition();
    // Builds children from XML elements (the layout loader); false on an unknown tag, with
    // the reason in `error`.
    bool CreateChildren(const QDomElement& element, QString& error);

    // A programmatic click, as from the mouse or an accelerator (ignored while disabled).
    void Click();
    // Installs the accelerator ("accel") on the host window, once the window is in a host.
    void InstallAccelerator();

    // The "size" and "extend" attributes as parsed.
    QSize GetSpecifiedSize() const { return size_; }
    QMargins GetExtend() const { return extend_; }

    const QColor& GetTextColor() const { return textColor_; }
    int GetTextAlign() const { return align_; }
    bool IsClickable() const { return clickable_; }

    // Gives screen readers a view of the toolkit's controls (installed once by SApplication).
    static void InstallAccessibility();

protected:
    // Handles one attribute; returns false when unknown. Set `relayout` when the change
    // moves or resizes something. Overrides call the base for names they do not know.
    virtual bool OnAttribute(const QString& name, const QString& value, bool& relayout);
    // After the children were placed: controls that wrap a Qt widget place it here.
    virtual void OnLayout();
    // Extra XML elements a control understands (combo items); false: not understood.
    virtual bool OnChildElement(const QDomElement& element, QString& error);

    // Drawing: background colour and skin, then the content (text by default).
    void paintEvent(QPaintEvent* event) override;
    virtual void DrawBackground(QPainter& painter);
    virtual void DrawContent(QPainter& painter);
    void DrawText(QPainter& painter, const QRect& rect, const QString& text) const;
    virtual int DefaultAlign() const;  // Qt alignment when "align" is not given
    int DrawState() const;             // the skin state for the current hover/press/enable state
    const SSkin* Skin() const { return skin_; }

    // Clickable controls track hover and press and fire EVT_CMD on release inside.
    void SetClickable(bool clickable);
    virtual void OnClick();

    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The accessible name: the text, else the tooltip.
    void UpdateAccessibleName();

    QString text_;
    bool multiLine_ = false;

private:
    static void* CheckClass(SWindow* window, const char* className, const QString& name);
    void RequestParentLayout();
    void ApplyTextColor(const QColor& color);

    QString name_;
    int id_ = 0;
    QHash<QString, QString> attributes_;
    PosSpec pos_;
    QSize size_{kSizeNatural, kSizeNatural};
    QMargins margin_;  // inner: children's area
    QMargins extend_;  // outer: room around this window inside a box
    QPointF offset_;
    int weight_ = 0;
    enum class Layout { Absolute, HBox, VBox } layout_ = Layout::Absolute;
    BoxAlign gravity_ = BoxAlign::Start;
    bool visible_ = true;
    bool enabled_ = true;
    bool clickable_ = false;
    bool hover_ = false;
    bool pressed_ = false;
    bool focusMark_ = false;  // the focus came from the keyboard: draw the ring
    QColor background_;
    QColor textColor_;
    bool hasTextColor_ = false;
    int align_ = 0;  // Qt alignment flags; 0: the class default
    const SSkin* skin_ = nullptr;
    QString accel_;
    QShortcut* shortcut_ = nullptr;
    bool inLayout_ = false;

    friend class SHostWnd;
};
