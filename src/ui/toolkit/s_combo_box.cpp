/*
 * Puts a Qt combo box inside an SWindow control so that layout attributes, <items> children and
 * the host's event system can drive it. Each item keeps a 64-bit number in its QVariant data.
 * Every currentIndexChanged from the inner combo becomes an EVT_CB_SELCHANGE fired on the host
 * window. Filling and clearing run under a QSignalBlocker, so they raise nothing. UpdateStyle
 * rebuilds the style sheet and the visible-row count whenever colour, font, item height or drop
 * height change, and OnLayout keeps the inner combo over the content rectangle.
 */
#include "ui/toolkit/s_combo_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QSignalBlocker>

#include "ui/toolkit/s_host_wnd.h"

namespace {

// A combo box that always shows it drops down: a chevron at its right end, drawn on top of
// whatever the style sheet leaves there.
class DropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base paints first so the chevron lands on top of it. With a 120×24 combo the middle
    // point is (108.5, 13), and the V runs from (105, 11) through (108.5, 14.5) to (112, 11).
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The grey is lighter while disabled. Round caps and joins keep the 1.6-pixel stroke soft
        // at the V's ends and tip.
        painter.setPen(QPen(isEnabled() ? QColor(0x66, 0x66, 0x66) : QColor(0xbb, 0xbb, 0xbb), 1.6,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF middle(width() - 11.5, height() / 2.0 + 1);
        painter.drawPolyline(QPolygonF{middle + QPointF(-3.5, -2), middle + QPointF(0, 1.5),
                                       middle + QPointF(3.5, -2)});
    }
};

}  // namespace

// The inner combo is a Qt child of this control, so it is deleted with it. Connecting with `this`
// as context drops the lambda when the control goes.
SComboBox::SComboBox() : combo_(new DropDownCombo(this)) {
    // `index` is -1 when the selection is cleared, and that is passed on unchanged as newSel.
    QObject::connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        SEvent event;
        event.id = EVT_CB_SELCHANGE;
        event.sender = this;
        event.nameFrom = GetName();
        event.idFrom = GetID();
        event.newSel = index;
        // A control not yet placed in a host has no host to tell. The host itself ignores events
        // while its layout is being created.
        if (SHostWnd* host = GetHostWnd()) host->FireEvent(event);
    });
    // With the defaults (drop height 150, item height 24) this gives 150 / 24 = 6 visible rows.
    UpdateStyle();
}

// Answers for "combobox" first, then lets the base chain answer for its own names.
bool SComboBox::IsClass(const char* className) const {
    return qstrcmp(className, kClassName) == 0 || SWindow::IsClass(className);
}

// Filling the list changes no selection and raises no event: after ResetContent and
// InsertItem nothing is selected until SetCurSel (a QComboBox would pick the first item).
void SComboBox::ResetContent() {
    // Clearing would move the current index to -1 and emit the signal; the blocker keeps that from
    // becoming an event.
    const QSignalBlocker quiet(combo_);
    combo_->clear();
}

int SComboBox::InsertItem(int index, const QString& text, std::intptr_t data) {
    // Any out-of-range index appends. With 3 items, both -1 and 7 become 3.
    if (index < 0 || index > combo_->count()) index = combo_->count();
    const QSignalBlocker quiet(combo_);
    // Inserting into an empty combo makes QComboBox select the new item. Remembering "nothing
    // selected" lets the next line undo that, still with signals blocked.
    const int selected = combo_->currentIndex();
    // Stored as qint64 so that an intptr_t survives the round trip through QVariant.
    combo_->insertItem(index, text, QVariant::fromValue<qint64>(data));
    if (selected < 0) combo_->setCurrentIndex(-1);
    return index;
}

int SComboBox::GetCount() const {
    return combo_->count();
}

std::intptr_t SComboBox::GetItemData(int index) const {
    // Out of range gives 0, the same as an item whose data is 0.
    if (index < 0 || index >= combo_->count()) return 0;
    return static_cast<std::intptr_t>(combo_->itemData(index).toLongLong());
}

bool SComboBox::SetItemData(int index, std::intptr_t data) {
    if (index < 0 || index >= combo_->count()) return false;
    combo_->setItemData(index, QVariant::fromValue<qint64>(data));
    return true;
}

QString SComboBox::GetLBText(int index) const {
    if (index < 0 || index >= combo_->count()) return {};
    return combo_->itemText(index);
}

int SComboBox::GetCurSel() const {
    return combo_->currentIndex();
}

bool SComboBox::SetCurSel(int index) {
    // -1 is accepted and clears the selection. Signals are not blocked here, so a real change
    // raises EVT_CB_SELCHANGE.
    if (index < -1 || index >= combo_->count()) return false;
    combo_->setCurrentIndex(index);
    return true;
}

bool SComboBox::OnAttribute(const QString& name, const QString& value, bool& relayout) {
    // All three attributes need an integer; text such as "abc" makes the attribute fail.
    if (name == u"curSel" || name == u"dropHeight" || name == u"itemHeight") {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok) return false;
        // An out-of-range "curSel" fails like a bad number, because SetCurSel returns false.
        if (name == u"curSel") return SetCurSel(n);
        (name == u"dropHeight" ? dropHeight_ : itemHeight_) = std::max(1, n);
        // Heights are clamped to at least 1, which keeps the division in UpdateStyle defined. For
        // example, dropHeight 100 with itemHeight 30 gives 3 rows.
        UpdateStyle();
        return true;
    }
    const bool known = SWindow::OnAttribute(name, value, relayout);
    // The style sheet and the inner font are copies, so a colour or font handled by the base must
    // be pushed into them again.
    if (known && (name == u"colorText" || name == u"font")) UpdateStyle();
    if (known && name == u"tip") {
        // The list takes the focus. On Linux a combo box's accessible name is its current
        // item, so the tip also goes into the description, which screen readers read after it.
        combo_->setAccessibleName(value);
        // The tip goes into both fields; see the comment above.
        combo_->setAccessibleDescription(value);
    }
    return known;
}

bool SComboBox::OnChildElement(const QDomElement& element, QString& error) {
    // Any element other than <items> is reported back as not this control's.
    if (element.tagName() != u"items") return false;
    for (QDomElement item = element.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        bool ok = true;
        const QString dataText = item.attribute(QStringLiteral("data"), QStringLiteral("0"));
        const qint64 data = dataText.toLongLong(&ok);
        // A bad "data" stops the loop with the line number. Items read before it stay in the list.
        if (!ok) {
            error = QStringLiteral("bad item data \"%1\" at line %2")
                        .arg(dataText)
                        .arg(item.lineNumber());
            return false;
        }
        // A "text" attribute wins over the element's own text, which is trimmed.
        const QString text = item.hasAttribute(QStringLiteral("text"))
                                 ? item.attribute(QStringLiteral("text"))
                                 : item.text().trimmed();
        // Appending through InsertItem keeps signals blocked and leaves nothing selected after
        // loading.
        InsertItem(-1, text, static_cast<std::intptr_t>(data));
    }
    return true;
}

// The combo box draws itself; the skin (if any) stays behind it.
void SComboBox::DrawContent(QPainter&) {}

void SComboBox::OnLayout() {
    combo_->setGeometry(GetContentRect());
}

// The inner combo holds a copy of the font, so it is restyled before the base handles the change.
void SComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) UpdateStyle();
    SWindow::changeEvent(event);
}

void SComboBox::UpdateStyle() {
    combo_->setFont(font());
    // Never fewer than one row. A drop height of 20 with items of 24 gives 0, which is raised to
    // 1.
    combo_->setMaxVisibleItems(std::max(1, dropHeight_ / itemHeight_));
    // An invalid or unset text colour falls back to a fixed grey. QColor::name() yields "#rrggbb",
    // so any alpha is dropped.
    const QColor color = GetTextColor().isValid() ? GetTextColor() : QColor(0x44, 0x44, 0x44);
    // The arrow image is hidden and sized to zero so that only the painted chevron shows. Each
    // list item's minimum height follows itemHeight.
    combo_->setStyleSheet(
        QStringLiteral(
            "QComboBox { background: #ffffff; color: %1; border: 1px solid #d5d5d5;"
            " border-radius: 3px; padding: 0 6px; }"
            "QComboBox:hover { border-color: #b0b0b0; }"
            "QComboBox:focus { border-color: #2f6fde; }"
            "QComboBox::drop-down { width: 20px; border: none; }"
            "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
            "QComboBox QAbstractItemView { background: #ffffff; color: #000000;"
            " selection-background-color: #e8effc; selection-color: #000000; outline: none; }"
            "QComboBox QAbstractItemView::item { min-height: %2px; }")
            .arg(color.name())
            .arg(itemHeight_));
}
