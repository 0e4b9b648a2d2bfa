#include "ui/app/app_snapshot_scenes.h"

#include "ui/app/main_dlg.h"
#include "ui/snapshot.h"

void RegisterAppSnapshotScenes() {
    RegisterSnapshotScene(QStringLiteral("XML_MAINWND"), [] {
        static const AppProfile profile;  // a picture of the window: no identity, no service
        return std::unique_ptr<SHostWnd>(std::make_unique<CMainDlg>(profile));
    });
}
