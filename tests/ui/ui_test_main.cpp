// The ui tests run on Qt's offscreen platform with one SApplication and Pelicap's resources.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"
#include "ui/pelicap_ui.h"
#include "ui/toolkit/s_application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TempDir home;
    home.UseAsHome();
    SApplication app(argc, argv);
    QString error;
    if (!InitPelicapUi(app, &error)) {
        fprintf(stderr, "resources: %s\n", error.toUtf8().constData());
        return 1;
    }
    return RUN_ALL_TESTS();
}
