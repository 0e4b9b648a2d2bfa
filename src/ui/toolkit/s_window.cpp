/*
 * Implements the base control: attributes given as text, layout, drawing, mouse and keyboard
 * input, and the screen reader view. SetAttribute resolves the value, lets the virtual OnAttribute
 * apply it, and then asks the parent to re-flow when the change can move or resize something.
 * UpdateChildrenPosition places the children from their desired sizes through the layout_pos
 * helpers; RequestParentLayout carries a change upward while parents are sized by their content.
 * CreateChildren builds the tree from XML in this order: parent, name, other attributes, text,
 * grandchildren, visibility, then one layout. Mouse, keys, accelerators and accessibility actions
 * all end in Click, which fires EVT_CMD through the host.
 */
#include "ui/toolkit/s_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTextLayout>

#include "settings/debug_trace.h"
#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_controls.h"
#include "ui/toolkit/s_host_wnd.h"

namespace {

// Accepts "1" or "0" exactly and "true" or "false" in any case; for anything else it returns false
// and leaves `out` untouched.
bool ParseBool(const QString& value, bool& out) {
    if (value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (value == u"0" || value.compare(u"false", Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    return false;
}

// Only horizontal names are known, each paired with vertical centring. The match is
// case-sensitive, and the comma expression assigns the flags before returning true.
bool ParseAlign(const QString& value, int& flags) {
    static const std::pair<const char*, int> kAligns[] = {
        {"left", Qt::AlignLeft | Qt::AlignVCenter},
        {"center", Qt::AlignHCenter | Qt::AlignVCenter},
        {"right", Qt::AlignRight | Qt::AlignVCenter},
    };
    for (const auto& [name, value2] : kAligns)
        if (value == QLatin1String(name)) return flags = value2, true;
    return false;
}

// The width a child of a vertical box gets, for the height of wrapped text (-1: unknown).
int ChildWidthLimit(const SWindow* child, int boxWidth) {
    // A fixed width wins even when the box width is unknown. Otherwise the child gets the box
    // width less its extend: box 200 with extend left 10 and right 6 gives 184, never below 0.
    const QSize size = child->GetSpecifiedSize();
    if (size.width() >= 0) return size.width();
    if (boxWidth < 0) return -1;
    const QMargins extend = child->GetExtend();
    return std::max(0, boxWidth - extend.left() - extend.right());
}

}  // namespace

// The widget paints its own background in paintEvent, so Qt is told not to fill it first.
SWindow::SWindow() {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

SWindow::~SWindow() = default;

// Compares only against this base class's name, byte for byte.
bool SWindow::IsClass(const char* className) const {
    return qstrcmp(className, kClassName) == 0;
}

// nullptr when the parent widget is absent or is not an SWindow, which ends the ancestor walks in
// IsDisabled and RequestParentLayout.
SWindow* SWindow::GetParent() const {
    return dynamic_cast<SWindow*>(parentWidget());
}

SHostWnd* SWindow::GetHostWnd() const {
    return dynamic_cast<SHostWnd*>(window());
}

// QObject child order is kept, and it decides the layout order; children that are not SWindows are
// skipped.
std::vector<SWindow*> SWindow::GetChildren() const {
    std::vector<SWindow*> children;
    for (QObject* object : QObject::children())
        if (auto* child = dynamic_cast<SWindow*>(object)) children.push_back(child);
    return children;
}

// Checks all direct children first, then each child's subtree in turn. Depth counts down: 1 means
// direct children only, 0 finds nothing, and -1 never reaches 0. Unnamed controls never match an
// empty name.
SWindow* SWindow::FindChildByName(const QString& name, int depth) const {
    if (depth == 0 || name.isEmpty()) return nullptr;
    const auto children = GetChildren();
    for (SWindow* child : children)
        if (child->name_ == name) return child;
    for (SWindow* child : children)
        if (SWindow* found = child->FindChildByName(name, depth - 1)) return found;
    return nullptr;
}

// Same search order as the name search, but every id is compared, including 0.
SWindow* SWindow::FindChildByID(int id, int depth) const {
    if (depth == 0) return nullptr;
    const auto children = GetChildren();
    for (SWindow* child : children)
        if (child->id_ == id) return child;
    for (SWindow* child : children)
        if (SWindow* found = child->FindChildByID(id, depth - 1)) return found;
    return nullptr;
}

// Returns void* so the template can cast to any control type; IsClass is virtual, so a subclass
// decides which class names it answers to.
void* SWindow::CheckClass(SWindow* window, const char* className, const QString& name) {
    if (window && window->IsClass(className)) return window;
    DebugTrace("FindChildByName2: no control '%s' of class '%s'\n", name.toUtf8().constData(),
               className);
    return nullptr;
}

// The resolved value goes to OnAttribute, but the raw text is what gets stored, so GetAttribute
// returns "@string/x" as written. A value is stored only when it was accepted.
bool SWindow::SetAttribute(const QString& name, const QString& rawValue) {
    const QString value = SApplication::getSingletonPtr()
                              ? SApplication::getSingletonPtr()->ResolveValue(rawValue)
                              : rawValue;
    bool relayout = false;
    if (!OnAttribute(name, value, relayout)) return false;
    attributes_.insert(name, rawValue);
    if (relayout) RequestParentLayout();
    return true;
}

QString SWindow::GetAttribute(const QString& name) const {
    return attributes_.value(name);
}

// Each branch validates before assigning. A branch that changes this window's children area
// re-flows them at once, and `relayout` asks the parent to re-flow this window.
bool SWindow::OnAttribute(const QString& name, const QString& value, bool& relayout) {
    SApplication* app = SApplication::getSingletonPtr();
    bool flag = false;
    if (name == u"name") {
        name_ = value;
        // The id derived from the name applies only while no id is set. CreateChildren sets the
        // name first, so an explicit "id" attribute still overrides it.
        if (id_ == 0 && app) id_ = app->NamedID(value);
    } else if (name == u"id") {
        bool ok = false;
        const int id = value.toInt(&ok);
        if (!ok) return false;
        id_ = id;
    } else if (name == u"pos") {
        // An empty or blank pos resets to the default placement.
        if (value.trimmed().isEmpty()) {
            pos_ = PosSpec{};
        } else {
            const auto pos = ParsePos(value);
            if (!pos) return false;
            pos_ = *pos;
        }
        relayout = true;
    } else if (name == u"size" || name == u"width" || name == u"height") {
        if (name == u"size") {
            const auto size = ParseSize(value);
            if (!size) return false;
            size_ = *size;
        } else {
            bool ok = false;
            const int n = value.toInt(&ok);
            // Values from kSizeFill upward are accepted, so the special sizes such as kSizeNatural
            // pass.
            if (!ok || n < kSizeFill) return false;
            (name == u"width" ? size_.rwidth() : size_.rheight()) = n;
        }
        relayout = true;
    } else if (name == u"margin" || name == u"padding") {
        const auto margins = ParseMargins(value);
        if (!margins) return false;
        margin_ = *margins;
        // The content rectangle changed, so the children move now; the parent re-flows because the
        // natural size includes the margin.
        UpdateChildrenPosition();
        relayout = true;
    } else if (name == u"extend") {
        const auto margins = ParseMargins(value);
        if (!margins) return false;
        extend_ = *margins;
        relayout = true;
    } else if (name == u"offset") {
        const auto offset = ParsePointF(value);
        if (!offset) return false;
        offset_ = *offset;
        relayout = true;
    } else if (name == u"weight") {
        bool ok = false;
        const int weight = value.toInt(&ok);
        if (!ok || weight < 0) return false;
        weight_ = weight;
        relayout = true;
    } else if (name == u"layout") {
        // An empty value means absolute placement.
        if (value == u"hbox")
            layout_ = Layout::HBox;
        else if (value == u"vbox")
            layout_ = Layout::VBox;
        else if (value == u"absolute" || value.isEmpty())
            layout_ = Layout::Absolute;
        else
            return false;
        UpdateChildrenPosition();
        relayout = true;
    } else if (name == u"gravity") {
        if (value == u"center")
            gravity_ = BoxAlign::Center;
        else if (value == u"left" || value == u"top")
            gravity_ = BoxAlign::Start;
        else if (value == u"right" || value == u"bottom")
            gravity_ = BoxAlign::End;
        else
            return false;
        // Alignment moves only the children inside this window and not its own size, so the parent
        // is left alone.
        UpdateChildrenPosition();
    } else if (name == u"visible" || name == u"show") {
        if (!ParseBool(value, flag)) return false;
        SetVisible(flag);
    } else if (name.compare(u"enable", Qt::CaseInsensitive) == 0) {
        if (!ParseBool(value, flag)) return false;
        EnableWindow(flag);
    } else if (name == u"focusable") {
        if (!ParseBool(value, flag)) return false;
        // StrongFocus takes focus from clicks too, unlike SetClickable's TabFocus; whichever runs
        // last decides.
        setFocusPolicy(flag ? Qt::StrongFocus : Qt::NoFocus);
    } else if (name == u"skin") {
        if (value.isEmpty()) {
            skin_ = nullptr;
        } else {
            const SSkin* skin = app ? app->GetSkin(value) : nullptr;
            if (!skin) return false;
            skin_ = skin;
        }
        Invalidate();
        // The skin size feeds the natural size, so the parent re-flows only when a dimension is
        // natural.
        relayout = size_.width() == kSizeNatural || size_.height() == kSizeNatural;
    } else if (name == u"colorBkgnd") {
        QColor color;
        if (!app || !app->ParseColor(value, color)) return false;
        background_ = color;
        Invalidate();
    } else if (name == u"colorText") {
        QColor color;
        if (!app || !app->ParseColor(value, color)) return false;
        ApplyTextColor(color);
    } else if (name == u"font") {
        QFont font;
        // The parsed font starts from the current font, so a partial description keeps the other
        // properties.
        if (!app || !app->ParseFont(value, this->font(), font)) return false;
        setFont(font);
        relayout = true;
    } else if (name == u"align") {
        int flags = 0;
        if (!ParseAlign(value, flags)) return false;
        align_ = flags;
        Invalidate();
    } else if (name == u"multiLines") {
        // Writes straight into multiLine_; a malformed value leaves it unchanged.
        if (!ParseBool(value, multiLine_)) return false;
        relayout = true;
    } else if (name == u"text") {
        // SetWindowText requests its own re-flow when the size depends on the text.
        SetWindowText(value);
    } else if (name == u"tip") {
        setToolTip(value);
        UpdateAccessibleName();
    } else if (name == u"cursor") {
        // Any value other than "hand" falls back to the inherited cursor.
        if (value == u"hand")
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    } else if (name == u"accel") {
        const QKeySequence keys(value);
        // An empty value is accepted and removes the shortcut; a non-empty one must parse to a
        // known first key.
        if (!value.isEmpty() && (keys.isEmpty() || keys[0].key() == Qt::Key_unknown)) return false;
        accel_ = value;
        InstallAccelerator();
    } else if (name == u"url" || name == u"class" || name == u"data") {
        // Kept as plain attributes; their users read them back with GetAttribute.
    } else {
        // CreateChildren reports this as a bad attribute and stops loading.
        return false;
    }
    return true;
}

// Returning false with `error` left empty makes CreateChildren treat the element as a control tag.
bool SWindow::OnChildElement(const QDomElement&, QString&) {
    return false;
}

// The colour is kept for DrawText and is also put into the palette's three text roles, which Qt
// passes down to child widgets that draw their own text.
void SWindow::ApplyTextColor(const QColor& color) {
    textColor_ = color;
    hasTextColor_ = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    setPalette(palette);
    Invalidate();
}

// The early return avoids a needless re-flow. visible_ is kept apart from Qt's visibility, which
// is false whenever an ancestor is hidden.
void SWindow::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    setVisible(visible);
    RequestParentLayout();
}

// Clearing pressed_ means a release after re-enabling cannot turn into a click from a press made
// before.
void SWindow::EnableWindow(bool enable) {
    enabled_ = enable;
    setEnabled(enable);
    if (!enable) hover_ = pressed_ = false;
    Invalidate();
}

// Walks up the SWindow ancestors recursively and stops at the first one that is disabled, or when
// no SWindow parent remains.
bool SWindow::IsDisabled(bool checkParents) const {
    if (!enabled_) return true;
    if (!checkParents) return false;
    const SWindow* parent = GetParent();
    return parent && parent->IsDisabled(true);
}

void SWindow::SetFocus() {
    setFocus(Qt::OtherFocusReason);
}

void SWindow::Invalidate() {
    update();
}

// Unchanged text returns early, so repeated sets cause no repaint or re-flow. A re-flow is
// requested only when the size can depend on the text.
void SWindow::SetWindowText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    UpdateAccessibleName();
    Invalidate();
    if (size_.width() == kSizeNatural || size_.height() == kSizeNatural || multiLine_)
        RequestParentLayout();
}

QRect SWindow::GetContentRect() const {
    return rect().marginsRemoved(margin_);
}

// A box takes its natural size from its visible children, with widths limited only across a
// vertical box, plus its own margin. An absolute window ignores its children and takes the larger
// of its skin size and text size, then adds the margin. Example: skin 20x20, text 50x14 and margin
// 4 on each side give 58x28.
QSize SWindow::GetDesiredSize(int widthLimit) const {
    if (layout_ != Layout::Absolute) {
        std::vector<BoxItem> items;
        const bool vertical = layout_ == Layout::VBox;
        const int inner = widthLimit < 0 ? -1 : widthLimit - margin_.left() - margin_.right();
        for (SWindow* child : GetChildren()) {
            if (!child->visible_) continue;
            const int childLimit = vertical ? ChildWidthLimit(child, inner) : -1;
            items.push_back(
                {child->size_, child->GetDesiredSize(childLimit), child->weight_, child->extend_});
        }
        return BoxNaturalSize(vertical, items).grownBy(margin_);
    }
    QSize size = skin_ ? skin_->GetSkinSize() : QSize(0, 0);
    if (!text_.isEmpty()) {
        const QFontMetrics metrics(font());
        QRect bounds;
        // Wrapping needs a positive width; the tall 100000 box only lets the bounding rectangle
        // report the wrapped height. Without a limit the text is measured as one line.
        if (multiLine_ && widthLimit > 0) {
            bounds = metrics.boundingRect(QRect(0, 0, widthLimit, 100000),
                                          Qt::TextWordWrap | DefaultAlign(), text_);
        } else {
            bounds = QRect(0, 0, metrics.horizontalAdvance(text_), metrics.height());
        }
        size = size.expandedTo(bounds.size());
    }
    return size.grownBy(margin_);
}

// setGeometry, a child's re-flow and OnLayout can lead back here when a change asks this parent to
// re-flow. inLayout_ makes such nested calls return instead of recursing.
void SWindow::UpdateChildrenPosition() {
    if (inLayout_) return;
    inLayout_ = true;
    const QRect area = GetContentRect();
    const auto children = GetChildren();
    if (layout_ == Layout::Absolute) {
        // Each child is placed relative to the previous sibling's rectangle, starting from an
        // empty one at the content's top-left corner. Unlike a box, absolute placement also places
        // hidden children.
        QRect prev(area.topLeft(), QSize(0, 0));
        for (SWindow* child : children) {
            const QRect rect =
                PlaceAbsolute(child->pos_, child->size_, child->offset_, area, prev,
                              [child](int width) { return child->GetDesiredSize(width); });
            child->setGeometry(rect);
            child->UpdateChildrenPosition();  // hidden widgets get no resize event yet
            prev = rect;
        }
    } else {
        const bool vertical = layout_ == Layout::VBox;
        std::vector<SWindow*> shown;
        std::vector<BoxItem> items;
        for (SWindow* child : children) {
            if (!child->visible_) continue;
            // Across a vertical box the width is known first, so wrapped text gets its height.
            const int widthLimit = vertical ? ChildWidthLimit(child, area.width()) : -1;
            shown.push_back(child);
            items.push_back(
                {child->size_, child->GetDesiredSize(widthLimit), child->weight_, child->extend_});
        }
        // PlaceBox returns one rectangle per item in order, and `shown` keeps the matching windows
        // at the same indices.
        const auto rects = PlaceBox(vertical, area, gravity_, items);
        for (size_t i = 0; i < shown.size(); ++i) {
            shown[i]->setGeometry(rects[i]);
            shown[i]->UpdateChildrenPosition();
        }
    }
    // Subclasses see their children already in place.
    OnLayout();
    inLayout_ = false;
}

void SWindow::OnLayout() {}

// Climbs while each parent has a natural dimension. Example: a label changes text inside a
// natural-width box inside a fixed panel; the box re-flows, then the panel re-flows, and the climb
// stops there.
void SWindow::RequestParentLayout() {
    if (SWindow* parent = GetParent()) {
        parent->UpdateChildrenPosition();
        // A parent sized by its content changes with it.
        if (parent->size_.width() == kSizeNatural || parent->size_.height() == kSizeNatural)
            parent->RequestParentLayout();
    }
}

// For each element, the control's own element handler is tried first; an error it sets stops
// loading. Errors carry the tag and the XML line number.
bool SWindow::CreateChildren(const QDomElement& element, QString& error) {
    SApplication* app = SApplication::getSingletonPtr();
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (OnChildElement(child, error)) continue;
        if (!error.isEmpty()) return false;
        SWindow* window = app ? app->CreateWindowByName(child.tagName()) : nullptr;
        if (!window) {
            error = QStringLiteral("unknown control <%1> at line %2")
                        .arg(child.tagName())
                        .arg(child.lineNumber());
            return false;
        }
        // The parent is set before any attribute, so attribute handlers already reach the parent
        // and host.
        window->setParent(this);
        const QDomNamedNodeMap attributes = child.attributes();
        // The name first, so its identifier is known before anything refers to it.
        if (child.hasAttribute(QStringLiteral("name")))
            window->SetAttribute(QStringLiteral("name"), child.attribute(QStringLiteral("name")));
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attr = attributes.item(i).toAttr();
            if (attr.name() == u"name") continue;
            if (!window->SetAttribute(attr.name(), attr.value())) {
                error = QStringLiteral("bad attribute %1=\"%2\" on <%3> at line %4")
                            .arg(attr.name(), attr.value(), child.tagName())
                            .arg(child.lineNumber());
                return false;
            }
        }
        // Element text is the window text: <text>录制格式</text>.
        const QString text = child.firstChild().isText() ? child.text().trimmed() : QString();
        if (!text.isEmpty() && window->text_.isEmpty())
            window->SetWindowText(app ? app->ResolveValue(text) : text);
        if (!window->CreateChildren(child, error)) return false;
        // Qt hides a widget when its parent changes, so the wanted visibility has to be applied
        // again here.
        window->setVisible(window->visible_);
    }
    // One layout after all children exist, instead of one for each attribute.
    UpdateChildrenPosition();
    return true;
}

// Ancestors are checked, so keys, accelerators and screen readers cannot click a control inside a
// disabled container either.
void SWindow::Click() {
    if (IsDisabled(true)) return;
    OnClick();
}

// Without a host window the click is dropped.
void SWindow::OnClick() {
    SEvent event;
    event.id = EVT_CMD;
    event.sender = this;
    event.nameFrom = name_;
    event.idFrom = id_;
    if (SHostWnd* host = GetHostWnd()) host->FireEvent(event);
}

// Any previous shortcut is deleted first, so calling this again replaces it. Parented to the host
// with window context, the shortcut fires wherever the focus is in that window, and it goes
// through Click, so the disabled check applies.
void SWindow::InstallAccelerator() {
    delete shortcut_;
    shortcut_ = nullptr;
    SHostWnd* host = GetHostWnd();
    if (accel_.isEmpty() || !host) return;
    shortcut_ = new QShortcut(QKeySequence(accel_), host);
    shortcut_->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut_, &QShortcut::activated, this, [this] { Click(); });
}

// Hover tracking and the focus policy follow the clickable flag.
void SWindow::SetClickable(bool clickable) {
    clickable_ = clickable;
    setAttribute(Qt::WA_Hover, clickable);
    // Tab reaches it; a mouse click does not leave a focus ring behind.
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
}

void SWindow::UpdateAccessibleName() {
    setAccessibleName(text_.isEmpty() ? toolTip() : text_);
}

// A held key auto-repeats, but only the first press clicks.
void SWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!clickable_ || (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        event->ignore();  // the host sees it (a dialog's Enter and Escape)
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) Click();
}

void SWindow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The mark shows where the keyboard put the focus; the focus a window gives its first
    // control when it opens stays unmarked until the keyboard is used.
    focusMark_ =
        event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    update();
}

void SWindow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

namespace {

// How a screen reader sees a clickable control: its role, its name (the accessible name), a
// checked state for radio buttons, and the press action.
class SAccessibleControl : public QAccessibleWidget {
public:
    // The role is chosen once, when the interface is created.
    explicit SAccessibleControl(SWindow* control)
        : QAccessibleWidget(control, RoleOf(control)), control_(control) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (control_->IsClass("radio")) {
            state.checkable = true;
            // Relies on IsClass("radio") meaning the control is an SRadioBox.
            state.checked = static_cast<const SRadioBox*>(control_)->IsChecked();
        }
        return state;
    }
    // Press is listed first, ahead of the widget's own actions.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            control_->Click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    static QAccessible::Role RoleOf(const SWindow* control) {
        if (control->IsClass("link")) return QAccessible::Link;
        if (control->IsClass("radio")) return QAccessible::RadioButton;
        return QAccessible::Button;
    }
    SWindow* control_;
};

QAccessibleInterface* AccessibleFactory(const QString&, QObject* object) {
    // Qt asks for every object that gains the focus, also other libraries' non-widget items (the
    // web view's input item): only widgets can be our controls.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* control = dynamic_cast<SWindow*>(object);
    // Returning nullptr lets Qt use its default interface for controls that are not clickable.
    if (!control || !control->IsClickable()) return nullptr;
    return new SAccessibleControl(control);
}

}  // namespace

// The static flag keeps repeated calls from installing the factory twice.
void SWindow::InstallAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(AccessibleFactory);
}

int SWindow::DefaultAlign() const {
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Priority is disabled, then pressed, then hover: a pressed control under the mouse draws state 2.
int SWindow::DrawState() const {
    if (IsDisabled(true)) return kStateDisable;
    if (pressed_) return kStatePushDown;
    if (hover_) return kStateHover;
    return kStateNormal;
}

// The ring is drawn only when the control is clickable, has the focus, and got that focus from the
// keyboard.
void SWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawBackground(painter);
    DrawContent(painter);
    if (clickable_ && hasFocus() && focusMark_) {
        // The focus mark: a ring in the accent blue, inside the control's own rectangle.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x2f, 0x6f, 0xde), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void SWindow::DrawBackground(QPainter& painter) {
    if (background_.isValid()) painter.fillRect(rect(), background_);
    // Controls that are not clickable always draw frame 0 of their skin.
    if (skin_) skin_->Draw(painter, rect(), clickable_ ? DrawState() : kStateNormal);
}

void SWindow::DrawContent(QPainter& painter) {
    if (!text_.isEmpty()) DrawText(painter, GetContentRect(), text_);
}

// Multi-line text replaces vertical centring with top alignment and adds wrapping: HCenter with
// VCenter becomes HCenter with Top and TextWordWrap.
void SWindow::DrawText(QPainter& painter, const QRect& rect, const QString& text) const {
    painter.setFont(font());
    painter.setPen(hasTextColor_ ? textColor_ : palette().color(QPalette::WindowText));
    int flags = align_ ? align_ : DefaultAlign();
    if (multiLine_) flags = (flags & ~Qt::AlignVCenter) | Qt::AlignTop | Qt::TextWordWrap;
    painter.drawText(rect, flags, text);
}

// Every size change re-flows the children, including ones made by a parent's layout.
void SWindow::resizeEvent(QResizeEvent*) {
    UpdateChildrenPosition();
}

// Controls that are not clickable keep no hover state.
void SWindow::enterEvent(QEnterEvent*) {
    if (!clickable_) return;
    hover_ = true;
    update();
}

void SWindow::leaveEvent(QEvent*) {
    if (!clickable_) return;
    hover_ = false;
    update();
}

// Only left presses on clickable controls are taken.
void SWindow::mousePressEvent(QMouseEvent* event) {
    if (!clickable_ || event->button() != Qt::LeftButton) {
        event->ignore();  // the host sees presses on the background (dragging, menus)
        return;
    }
    pressed_ = true;
    update();
}

// A click needs the press to have started here and the release to fall inside, so dragging out
// before releasing cancels it.
void SWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!clickable_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && rect().contains(event->position().toPoint())) Click();
}

// A new parent may mean a new host window, so the accelerator is installed again.
void SWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) InstallAccelerator();
    QWidget::changeEvent(event);
}
