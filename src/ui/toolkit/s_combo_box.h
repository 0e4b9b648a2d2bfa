// SComboBox ("combobox"): a drop-down list of items, each with a text and a number of data.
//
// Items may be given in the layout as <items><item text="..." data="100"/></items>.
// "curSel" selects, "dropHeight" limits the list's height, "itemHeight" sets an item's height.
// Any change of the selection, by the user or by SetCurSel, raises EVT_CB_SELCHANGE
// ("EventCBSelChange") on the host window; setting the same index again raises nothing.
// ResetContent and InsertItem leave nothing selected (-1) and raise nothing, so the SetCurSel
// that follows filling a list always raises the event. Controls raise no events while their
// window is being created.
//
// Threads: the user-interface thread.
#pragma once

#include <cstdint>

#include "ui/toolkit/s_window.h"

class QComboBox;

class SComboBox : public SWindow {
public:
    static constexpr const char* kClassName = "combobox";
    SComboBox();
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

    void ResetContent();
    // Inserts at `index` (-1 or beyond the end: appends); returns the item's index.
    int InsertItem(int index, const QString& text, std::intptr_t data = 0);
    int GetCount() const;
    std::intptr_t GetItemData(int index) const;  // 0 for an index out of range
    bool SetItemData(int index, std::intptr_t data);
    QString GetLBText(int index) const;  // empty for an index out of range
    int GetCurSel() const;
    // -1 clears the selection; false for an index out of range.
    bool SetCurSel(int index);
    QComboBox* GetComboBox() const { return combo_; }

protected:
    bool OnAttribute(const QString& name, const QString& value, bool& relayout) override;
    bool OnChildElement(const QDomElement& element, QString& error) override;
    void DrawContent(QPainter& painter) override;
    void OnLayout() override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateStyle();
    QComboBox* combo_;
    int itemHeight_ = 24;
    int dropHeight_ = 150;
};
