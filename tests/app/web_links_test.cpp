// The entries that open a web address (the main menu's "使用教程", the bottom bar's "官方网站" and
// "在线客服", About's two links, the floating window's "客服咨询", the no-device dialog) with the
// service.ini the package ships, which knows no address: every menu entry of every window is
// walked, and each one that can be chosen does something; the address entries are greyed or
// hidden. With addresses in service.ini, each entry opens its own.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <map>
#include <set>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "online/request_signature.h"
#include "online/service_config.h"
#include "online/service_info.h"
#include "scripted_host.h"
#include "ui/app/flownd.h"
#include "ui/toolkit/s_combo_box.h"
#include "ui/toolkit/s_host_wnd.h"

namespace {

struct MenuEntry {
    QString text;
    int id;
    bool enabled;
};

// Opens a popup menu with `open` (which returns once the menu is gone) and reads its items;
// the menu is closed without a choice.
std::vector<MenuEntry> ReadMenu(const std::function<void()>& open) {
    std::vector<MenuEntry> entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.push_back({action->text(), action->data().toInt(), action->isEnabled()});
        QTimer::singleShot(0, menu, [menu] { menu->close(); });
    });
    poll.start(10);
    open();
    return entries;
}

// Runs `look` on the modal dialog `open` shows, then closes it with its caption button.
void InspectDialog(const std::function<void()>& open, const std::function<void(SHostWnd&)>& look) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<SHostDialog*>(widget);
            if (!dialog || !dialog->IsModal() || !dialog->isVisible()) continue;
            poll.stop();
            seen = true;
            look(*dialog);
            SWindow* close = dialog->FindChildByName(QStringLiteral("btn_close"));
            QTimer::singleShot(0, dialog, [close] { close->Click(); });
            return;
        }
    });
    poll.start(10);
    open();
    EXPECT_TRUE(seen) << "no dialog was shown";
}

bool Shown(const SHostWnd& wnd, const char* name) {
    SWindow* window = wnd.FindChildByName(QString::fromLatin1(name));
    return window && window->IsVisible();
}

}  // namespace

class WebLinksTest : public AppTest {
protected:
    // The profile as start-up builds it from `serviceIni`: its addresses, then the service
    // check (which sends nothing without a base address).
    void UseServiceIni(const std::string& serviceIni) {
        const ServiceConfig config = LoadServiceConfig(serviceIni);
        ApplyServiceAddresses(config, profile);
        profile = CheckService(profile, config, MakeNonce()).profile;
    }

    // The menus a user can open, in the order they are walked (the tray's, with "退出", last).
    struct Menu {
        const char* name;
        std::function<void(CMainDlg&)> open;
    };
    static std::vector<Menu> Menus() {
        return {
            {"main menu", [](CMainDlg& dlg) { dlg.FindChildByName("btn_menu")->Click(); }},
            {"floating window's menu",
             [](CMainDlg& dlg) { dlg.FloatingWindow()->SendMessage(WM_RBUTTONUP); }},
            {"tray menu",
             [](CMainDlg& dlg) { dlg.SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN); }},
        };
    }
};

TEST_F(WebLinksTest, WithTheShippedServiceIniNoEntryLeadsNowhere) {
    UseServiceIni(PELICAP_BUILD_DIR "/bin/service.ini");
    SaveChoices(0, 0, 0, OutputFolder());  // a folder that exists, for "前往存放目录"
    auto dlg = OpenMainWindow();

    // The bottom bar's buttons are hidden; About's links are hidden with their labels.
    EXPECT_FALSE(Shown(*dlg, "btn_web"));
    EXPECT_FALSE(Shown(*dlg, "btn_qq"));
    InspectDialog(
        [&] { dlg->SendMessage(WM_COMMAND, kMenuAbout); },
        [](SHostWnd& about) {
            for (const char* name : {"ui_weburl", "lbl_weburl", "ui_weburlkf", "lbl_weburlkf"})
                EXPECT_FALSE(Shown(about, name)) << name;
            EXPECT_TRUE(Shown(about, "ui_ver"));
        });

    // Every entry of every menu: the address entries are greyed, every other one does
    // something when chosen, with the windows shown or, if that shows nothing, hidden.
    const std::map<std::string, std::set<std::string>> greyed = {
        {"main menu", {"使用教程"}}, {"floating window's menu", {"客服咨询"}}, {"tray menu", {}}};
    for (const Menu& menu : Menus()) {
        SCOPED_TRACE(menu.name);
        const std::vector<MenuEntry> entries = ReadMenu([&] { menu.open(*dlg); });
        ASSERT_FALSE(entries.empty());
        std::set<std::string> disabled;
        for (const MenuEntry& entry : entries)
            if (!entry.enabled) disabled.insert(entry.text.toStdString());
        EXPECT_EQ(disabled, greyed.at(menu.name));

        for (const MenuEntry& entry : entries) {
            if (!entry.enabled) continue;
            SCOPED_TRACE(entry.text.toStdString());
            bool acted = false;
            for (const bool windowsShown : {true, false}) {
                dlg->ShowWindow(windowsShown ? SW_SHOW : SW_HIDE);
                dlg->FloatingWindow()->ShowWindow(windowsShown ? SW_SHOWNOACTIVATE : SW_HIDE);
                const bool mainBefore = dlg->isVisible();
                const bool flowBefore = dlg->FloatingWindow()->isVisible();
                const std::size_t openedBefore = opened.size();
                DialogAnswerer answers;
                answers.Queue(QStringLiteral("menu:%1").arg(entry.id));
                menu.open(*dlg);
                Spin(20);
                const bool dialogShown = answers.Seen().size() > 1;
                if (!dlg->IsWindow()) {  // "退出"
                    acted = true;
                    break;
                }
                acted = dialogShown || opened.size() != openedBefore ||
                        dlg->isVisible() != mainBefore ||
                        dlg->FloatingWindow()->isVisible() != flowBefore;
                if (acted) break;
            }
            EXPECT_TRUE(acted) << "choosing it did nothing";
            if (!dlg->IsWindow()) break;
        }
        if (!dlg->IsWindow()) break;
    }
    EXPECT_FALSE(dlg->IsWindow()) << "the tray menu's 退出 was not reached";
    for (const QUrl& url : opened) EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
}

TEST_F(WebLinksTest, WithoutAWebSiteTheNoDeviceDialogOnlyTells) {
    UseServiceIni(PELICAP_BUILD_DIR "/bin/service.ini");
    ScriptedHost host({InputDevice("Microphone", 1, 48000), OutputDevice("Speakers", 2, 48000)}, 0,
                      1);
    CaptureEngine engine(host);
    auto dlg = OpenMainWindow(&engine);
    DialogAnswerer answers;
    answers.Queue(QStringLiteral("btn_dir_ok"));
    dlg->FindChildByName2<SComboBox>(QStringLiteral("com_type"))->SetCurSel(1);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "没有找到设备");
    EXPECT_EQ(answers.Seen()[0].detail1.toStdString(), "") << "it promises nothing to see";
    EXPECT_TRUE(opened.empty());
    dlg->DestroyWindow();
}

TEST_F(WebLinksTest, WithAddressesEachEntryOpensItsOwn) {
    const std::string ini = home.File("service.ini");
    ASSERT_TRUE(WriteFileText(ini,
                              "[Service]\nweb_url = https://web.test/\n"
                              "tutorial_url = https://web.test/tutorial\n"
                              "kf_url = https://kf.test/chat?id=1\n"));
    UseServiceIni(ini);
    auto dlg = OpenMainWindow();
    Flownd* flow = dlg->FloatingWindow();

    struct Entry {
        const char* what;
        std::function<void()> use;
        const char* address;
    };
    const std::vector<Entry> entries = {
        {"main menu 使用教程",
         [&] {
             DialogAnswerer answers;
             answers.Queue(QStringLiteral("menu:%1").arg(kMenuTutorial));
             dlg->FindChildByName("btn_menu")->Click();
         },
         "https://web.test/tutorial"},
        {"官方网站", [&] { dlg->FindChildByName("btn_web")->Click(); }, "https://web.test/"},
        {"在线客服", [&] { dlg->FindChildByName("btn_qq")->Click(); }, "https://kf.test/chat?id=1"},
        {"floating window's 客服咨询",
         [&] {
             DialogAnswerer answers;
             answers.Queue(QStringLiteral("menu:3"));
             flow->SendMessage(WM_RBUTTONUP);
         },
         "https://kf.test/chat?id=1"},
        {"About's web site",
         [&] {
             InspectDialog(
                 [&] { dlg->SendMessage(WM_COMMAND, kMenuAbout); },
                 [](SHostWnd& about) {
                     EXPECT_EQ(about.FindChildByName("ui_weburl")->GetWindowText().toStdString(),
                               "https://web.test/");
                     about.FindChildByName("ui_weburl")->Click();
                 });
         },
         "https://web.test/"},
        {"About's customer service",
         [&] {
             InspectDialog([&] { dlg->SendMessage(WM_COMMAND, kMenuAbout); },
                           [](SHostWnd& about) { about.FindChildByName("ui_weburlkf")->Click(); });
         },
         "https://kf.test/chat?id=1"},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.what);
        opened.clear();
        entry.use();
        Spin(20);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].toString().toStdString(), entry.address);
    }
    dlg->DestroyWindow();
}

TEST_F(WebLinksTest, CustomerServiceTakesTheWebSitesPlaceWhenOnlyItIsKnown) {
    const std::string ini = home.File("service.ini");
    ASSERT_TRUE(WriteFileText(ini, "[Service]\nkf_url = https://kf.test/\n"));
    UseServiceIni(ini);
    const QRect webPlace = [&] {
        profile.webSiteAddress = "https://web.test/";
        auto both = OpenMainWindow();
        const QRect rect = both->FindChildByName("btn_web")->GetWindowRect();
        both->DestroyWindow();
        profile.webSiteAddress.clear();
        return rect;
    }();
    auto dlg = OpenMainWindow();
    EXPECT_FALSE(Shown(*dlg, "btn_web"));
    ASSERT_TRUE(Shown(*dlg, "btn_qq"));
    EXPECT_EQ(dlg->FindChildByName("btn_qq")->GetWindowRect(), webPlace);
    dlg->DestroyWindow();
}
