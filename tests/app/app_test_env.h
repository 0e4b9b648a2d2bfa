// The application tests' shared set-up: one toolkit application for the whole run (offscreen
// platform, Pelicap's resources), and per test a fresh home with its own profile, settings and
// runtime folder, so nothing touches the real ones.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/app/main_dlg.h"

class AppTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A main window made as start-up makes it (created, initialised, shown), recording with
    // `engine` (the process-wide one on the private sound server by default).
    std::unique_ptr<CMainDlg> OpenMainWindow(CaptureEngine* engine = nullptr);
    // The folder recordings go to (a fresh "out" folder in the home), saved as "route".
    std::string OutputFolder() const { return home.File("out"); }
    // Writes the four saved choices as a previous run would have left them.
    void SaveChoices(int select, int type, int qual, const std::string& route);

    TempDir home;
    // The program's profile for this test's home, as start-up builds it; the windows show it.
    AppProfile profile;
    // Folders and addresses the program asked the desktop to open (intercepted).
    std::vector<QUrl> opened;
};

// The text shown by a control of `wnd`.
QString TextOf(const SHostWnd& wnd, const char* name);
// The last "skin" given to a control (by the layout or later).
QString SkinOf(const SHostWnd& wnd, const char* name);
bool IsEnabled(const SHostWnd& wnd, const char* name);
// Presses a key on `wnd` as the keyboard would (the window's accelerators see it).
void PressKey(SHostWnd& wnd, int key);
// Whether the desktop can open local folders (the test's catcher); without it, opening a
// folder fails as on a desktop with no file manager and no folder opener.
void SetFolderOpenerPresent(bool present);
