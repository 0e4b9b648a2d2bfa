#include "ui/app/app_snapshot_scenes.h"

#include "ui/app/main_dlg.h"
#include "ui/snapshot.h"

void RegisterAppSnapshotScenes() {
    RegisterSnapshotScene(QStringLiteral("XML_MAINWND"),
                          [] { return std::unique_ptr<SHostWnd>(std::make_unique<CMainDlg>()); });
}
