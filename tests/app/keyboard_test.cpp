// The windows answered with the keyboard alone: Tab walks the main window's controls in
// reading order and marks the focused one, Space and Enter press the focused control, Enter
// and Escape answer every dialog, and every control has a name a screen reader can read.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/tip_clo_dlg.h"
#include "ui/dialogs/tip_dlg.h"
#include "ui/toolkit/s_combo_box.h"
#include "ui/toolkit/s_edit.h"

namespace {

// The layout name of the control a focus widget belongs to (a combo's list, an edit's field).
QString ControlName(QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (auto* control = dynamic_cast<SWindow*>(widget);
            control && !control->GetName().isEmpty())
            return control->GetName();
    return QStringLiteral("<none>");
}

QWidget* FocusTarget(SWindow* control) {
    if (control->IsClass(SComboBox::kClassName))
        return static_cast<SComboBox*>(control)->GetComboBox();
    if (control->IsClass(SEdit::kClassName)) return static_cast<SEdit*>(control)->GetLineEdit();
    return control;
}

void Activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

}  // namespace

using KeyboardTest = AppTest;

TEST_F(KeyboardTest, TabWalksTheMainWindowInReadingOrderWithAVisibleMark) {
    auto dlg = OpenMainWindow();
    Activate(dlg.get());
    // From the last control, Tab goes round once: caption (left to right), function bar,
    // settings rows. Hidden controls (restore, update, and with the shipped service.ini, which
    // knows no addresses, the bottom bar's web and customer-service buttons) and the zero-size
    // accelerator buttons are skipped.
    const QStringList expected = {"btn_menu",    "btn_min",    "btn_max",    "btn_close",
                                  "btn_record",  "btn_play",   "com_form",   "com_type",
                                  "com_quality", "text_route", "btn_choice", "btn_mulu"};
    // The pause button takes the focus only while it can be pressed: a recording runs.
    dlg->FindChildByName(QStringLiteral("btn_play"))->EnableWindow(true);
    FocusTarget(dlg->FindChildByName(QStringLiteral("btn_mulu")))->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << ControlName(QApplication::focusWidget());
    }
    EXPECT_EQ(walked.join(u' ').toStdString(), expected.join(u' ').toStdString());

    // The focused button is drawn with a mark that the unfocused one lacks.
    SWindow* record = dlg->FindChildByName(QStringLiteral("btn_record"));
    record->setFocus(Qt::TabFocusReason);
    const QImage focused = record->grab().toImage();
    FocusTarget(dlg->FindChildByName(QStringLiteral("com_form")))->setFocus(Qt::TabFocusReason);
    const QImage unfocused = record->grab().toImage();
    EXPECT_NE(focused, unfocused);
    dlg->DestroyWindow();
}

TEST_F(KeyboardTest, SpaceAndEnterPressTheFocusedControl) {
    SaveChoices(0, 0, 0, OutputFolder());
    auto dlg = OpenMainWindow();
    Activate(dlg.get());
    DialogAnswerer answers;  // cancels the folder browser
    const struct {
        const char* control;
        Qt::Key key;
    } cases[] = {{"btn_choice", Qt::Key_Space}, {"btn_mulu", Qt::Key_Return}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        answers.Clear();
        opened.clear();
        Activate(dlg.get());
        SWindow* control = dlg->FindChildByName(QString::fromLatin1(c.control));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        QTest::keyClick(control, c.key);
        Spin(100);
        if (QLatin1String(c.control) == u"btn_choice") {
            ASSERT_EQ(answers.Seen().size(), 1u);  // the folder browser opened
            EXPECT_EQ(answers.Seen()[0].title.toStdString(), "请选择输出目录");
        } else {
            EXPECT_EQ(opened.size(), 1u);  // the folder opened
        }
    }
    dlg->DestroyWindow();
}

// Every dialog: Enter is its default button, Escape its cancel (or its close button).
TEST_F(KeyboardTest, EnterAndEscapeAnswerEveryDialog) {
    bool minimise = true;
    const struct {
        const char* name;
        std::function<std::unique_ptr<SHostDialog>()> make;
        int onEnter;
        int onEscape;
    } cases[] = {
        {"tip",
         [] {
             return std::make_unique<TipDlg>(QStringLiteral("消息"), QString(), QString(),
                                             QString(), QStringLiteral("确定"),
                                             QStringLiteral("取消"), QStringLiteral("提示"));
         },
         IDOK, IDCANCEL},
        {"tip, one button",
         [] {
             auto dlg =
                 std::make_unique<TipDlg>(QString(), QStringLiteral("录音已经完成！"), QString(),
                                          QString(), QStringLiteral("前往录音文件位置"),
                                          QStringLiteral("取消"), QStringLiteral("提示"));
             dlg->SetSingleButton(true);
             return dlg;
         },
         IDCANCEL, 8},
        {"close choice",
         [&minimise] {
             return std::make_unique<TipCloDlg>(QStringLiteral("确定"), QStringLiteral("取消"),
                                                QStringLiteral("Zarvo录音"), minimise);
         },
         IDOK, IDCANCEL},
        {"about", [] { return std::make_unique<AboutDlg>(QString(), QString()); }, IDOK, 8},
    };
    for (const auto& c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? ", Enter" : ", Escape"));
            auto dlg = c.make();
            SHostDialog* shown = dlg.get();
            // The key goes where the keyboard sends it: to the focused control of the dialog.
            QTimer::singleShot(50, [shown, key] {
                Activate(shown);
                QWidget* target = shown->focusWidget() ? shown->focusWidget() : shown;
                QTest::keyClick(target, key);
            });
            QTimer guard;  // never hang: close it after 5 s
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [shown] { shown->EndDialog(-2); });
            guard.start(5000);
            const int result = dlg->DoModal(nullptr);
            EXPECT_EQ(result, key == Qt::Key_Return ? c.onEnter : c.onEscape);
        }
    }
}

TEST_F(KeyboardTest, ScreenReadersReadEveryControlByItsTextOrTooltip) {
    SaveChoices(0, 0, 0, OutputFolder());
    auto dlg = OpenMainWindow();
    // A combo box's name on Linux is its current item; its label is in the description.
    const struct {
        const char* control;
        const char* name;
        QAccessible::Role role;
        QAccessible::Text text = QAccessible::Name;
    } cases[] = {
        {"btn_close", "关闭", QAccessible::Button},
        {"btn_menu", "菜单", QAccessible::Button},
        {"btn_record", "开始/停止录音", QAccessible::Button},
        {"btn_choice", "更改目录", QAccessible::Button},
        {"btn_web", "官方网站", QAccessible::Button},
        {"com_type", "录制声源", QAccessible::ComboBox, QAccessible::Description},
        {"text_route", "输出目录", QAccessible::EditableText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* target = FocusTarget(dlg->FindChildByName(QString::fromLatin1(c.control)));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(c.text).toStdString(), c.name);
        EXPECT_EQ(accessible->role(), c.role);
    }
    // A button can be pressed through the accessibility interface, as a screen reader does.
    QAccessibleInterface* web =
        QAccessible::queryAccessibleInterface(dlg->FindChildByName(QStringLiteral("btn_mulu")));
    ASSERT_NE(web->actionInterface(), nullptr);
    opened.clear();
    web->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened.size(), 1u);
    dlg->DestroyWindow();
}
