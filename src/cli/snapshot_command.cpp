// pelicap snapshot NAME OUT.png: draws a window layout offscreen into a PNG file.
#include <cstdio>
#include <cstdlib>

#include "cli/commands.h"
#include "ui/app/app_snapshot_scenes.h"
#include "ui/pelicap_ui.h"
#include "ui/snapshot.h"
#include "ui/toolkit/s_application.h"

int RunSnapshotCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "pelicap snapshot: a window's NAME and OUT.png are needed\n");
        PrintUsage("snapshot");
        return 2;
    }
    // No display needed: draw on the offscreen platform unless the caller chose another.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    SApplication app(qtArgc, qtArgv);
    QString error;
    RegisterAppSnapshotScenes();  // the main window drawn after its own initialisation
    if (!InitPelicapUi(app, &error) ||
        !SaveSnapshot(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), error)) {
        std::fprintf(stderr, "pelicap snapshot: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("%s\n", argv[2]);
    return 0;
}
