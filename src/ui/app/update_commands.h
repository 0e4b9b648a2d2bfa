// The update offers: at start-up, from the main menu's "检查更新" and from the update button.
//
// They rely on the update-available flag of the profile the start-up service check gave; none of
// them asks the service again. Each returns true when the user accepted; the caller then ends the
// program and hands over to the updater (LaunchUpdater) in its own order.
//
// Threads: the user-interface thread.
#pragma once

#include "settings/app_profile.h"

class SHostWnd;

// Start-up: "发现新版本，是否立即升级到最新版本?" with the update notes; only when an update
// is available (false otherwise, without showing anything).
bool StartupUpdatePrompt(const AppProfile& profile);

// Menu item "检查更新": the update offer, or "当前已是最新版!" when there is none.
bool CheckUpdateCommand(const AppProfile& profile, SHostWnd* owner);

// Button `btn_update`: the close-and-update offer, or "当前已是最新版!".
bool UpdateButtonCommand(const AppProfile& profile, SHostWnd* owner);
