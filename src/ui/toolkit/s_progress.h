// SProgress ("progress"): a progress bar over two skins.
//
// Attributes "min", "max", "value", "showPercent", "vertical", "bkgndSkin" (whole area) and
// "posSkin" (filled part). Horizontal bars fill from the left, vertical ones from the top;
// the value is clamped into the range, and an empty range (max <= min) draws empty.
//
// Threads: the user-interface thread.
#pragma once

#include "ui/toolkit/s_window.h"

class SProgress : public SWindow {
public:
    static constexpr const char* kClassName = "progress";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

    // Sets the value (clamped into the range) and repaints; false when the value was outside.
    bool SetValue(int value);
    int GetValue() const { return value_; }
    void GetRange(int* minimum, int* maximum) const;
    void SetRange(int minimum, int maximum);
    bool IsVertical() const { return vertical_; }
    bool ShowsPercent() const { return showPercent_; }

    // The filled part for the current value inside `client`, as this bar draws it.
    virtual QRect FilledRect(const QRect& client) const;
    // "%d%%" of the value's share of the range, as the horizontal bar draws it.
    QString PercentText() const;

protected:
    bool OnAttribute(const QString& name, const QString& value, bool& relayout) override;
    void DrawBackground(QPainter& painter) override;
    void DrawContent(QPainter& painter) override;
    const SSkin* BackgroundSkin() const { return bkgndSkin_; }
    const SSkin* PositionSkin() const { return posSkin_; }

    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    bool showPercent_ = false;
    bool vertical_ = false;

private:
    const SSkin* bkgndSkin_ = nullptr;
    const SSkin* posSkin_ = nullptr;
};
