/*
 * Three update offers, each a modal TipDlg with fixed texts that returns true only when the dialog
 * ends with IDOK. Each first checks the profile's update-available flag: the start-up prompt then
 * shows nothing, while the two user commands show the same "already latest" message. Only the
 * start-up prompt shows the profile's notes, and it opens without an owner window.
 */
#include "ui/app/update_commands.h"

#include "settings/app_profile.h"
#include "ui/dialogs/tip_dlg.h"

namespace {

// Shared by the two user commands so both answer alike when no update exists.
void ShowAlreadyLatest(SHostWnd* owner) {
    TipDlg dlg(QStringLiteral("当前已是最新版!"), {}, {}, {}, QStringLiteral("确定"),
               QStringLiteral("取消"), QStringLiteral("提示"));
    dlg.DoModal(owner);
}

}  // namespace

bool StartupUpdatePrompt(const AppProfile& profile) {
    if (!profile.updateAvailable) return false;
    TipDlg dlg(QStringLiteral("发现新版本，是否立即升级到最新版本?"),
               QString::fromStdString(profile.updateNotes), {}, {}, QStringLiteral("下载更新"),
               QStringLiteral("取消"), QStringLiteral("更新"));
    // No owner here, unlike the menu and button commands.
    return dlg.DoModal() == IDOK;
}

bool CheckUpdateCommand(const AppProfile& profile, SHostWnd* owner) {
    if (!profile.updateAvailable) {
        ShowAlreadyLatest(owner);
        return false;
    }
    TipDlg dlg(QStringLiteral("发现新版本，是否立即升级到最新版本?"),
               QStringLiteral("1、修复预览偶尔导致程序崩溃的问题；"),
               QStringLiteral("2、优化程序,提升程序的运行效率；"),
               QStringLiteral("3、修复其他累积的bug。"), QStringLiteral("下载更新"),
               QStringLiteral("取消"), QStringLiteral("更新"));
    return dlg.DoModal(owner) == IDOK;
}

bool UpdateButtonCommand(const AppProfile& profile, SHostWnd* owner) {
    if (!profile.updateAvailable) {
        ShowAlreadyLatest(owner);
        return false;
    }
    TipDlg dlg(QStringLiteral("下载最新版本需先关闭应用程序!"),
               QStringLiteral("是否关闭并更新到最新版本？"), {}, {}, QStringLiteral("关闭软件更新"),
               QStringLiteral("取消"), QStringLiteral("关闭软件更新"));
    return dlg.DoModal(owner) == IDOK;
}
