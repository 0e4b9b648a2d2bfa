// The toolkit's small built-in controls, by XML tag:
//   text     SStatic       text; "multiLines"="1" wraps, "align" left|center|right
//   link     SLink         clickable text with a hand cursor (the host opens nothing itself)
//   button   SButton       clickable text over a state skin, "accel" keyboard shortcut
//   imgbtn   SImageButton  the same, sized by its skin by default
//   img      SImageWnd     a skin drawn over its rectangle
//   caption  SCaption      a container that moves the window when dragged
//   radio    SRadioBox     one of a group of siblings; "checked"="1"
//
// Threads: the user-interface thread.
#pragma once

#include "ui/toolkit/s_window.h"

class SStatic : public SWindow {
public:
    static constexpr const char* kClassName = "text";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;
};

class SLink : public SStatic {
public:
    static constexpr const char* kClassName = "link";
    SLink();
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

protected:
    void DrawContent(QPainter& painter) override;
};

class SButton : public SWindow {
public:
    static constexpr const char* kClassName = "button";
    SButton();
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

protected:
    int DefaultAlign() const override;
};

class SImageButton : public SButton {
public:
    static constexpr const char* kClassName = "imgbtn";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;
};

class SImageWnd : public SWindow {
public:
    static constexpr const char* kClassName = "img";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;
};

class SCaption : public SWindow {
public:
    static constexpr const char* kClassName = "caption";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;
};

class SRadioBox : public SWindow {
public:
    static constexpr const char* kClassName = "radio";
    SRadioBox();
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

    bool IsChecked() const { return checked_; }
    // Checking one radio unchecks its sibling radios.
    void SetCheck(bool checked);
    QSize GetDesiredSize(int widthLimit) const override;

protected:
    bool OnAttribute(const QString& name, const QString& value, bool& relayout) override;
    void DrawContent(QPainter& painter) override;
    void OnClick() override;

private:
    bool checked_ = false;
};
