// SEdit ("edit"): a single-line text field over the control's skin; "readOnly"="1". Its
// "tip" is also the field's accessible name; a blue ring marks it while it has the focus.
//
// Threads: the user-interface thread.
#pragma once

#include "ui/toolkit/s_window.h"

class QLineEdit;

class SEdit : public SWindow {
public:
    static constexpr const char* kClassName = "edit";
    SEdit();
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

    void SetWindowText(const QString& text) override;
    // The text as the user left it.
    QString GetText() const;
    QLineEdit* GetLineEdit() const { return edit_; }

protected:
    bool OnAttribute(const QString& name, const QString& value, bool& relayout) override;
    void DrawContent(QPainter& painter) override;
    void OnLayout() override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateStyle();
    QLineEdit* edit_;
};
