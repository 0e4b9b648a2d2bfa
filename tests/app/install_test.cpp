// Desktop integration: `cmake --install` puts the program with its plugin folder, a launcher on
// PATH, the menu entry and the icon under the prefix, and the installed program runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"

TEST(Install, PutsTheProgramMenuEntryAndIconUnderThePrefix) {
    TempDir prefix;
    const ProcessResult install = RunProcess(
        {PELICAP_CMAKE_COMMAND, "--install", PELICAP_BUILD_DIR, "--prefix", prefix.Path()}, {},
        120);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string folder = prefix.File("lib/pelicap");
    for (const char* program : {"pelicap", "AutoUpdate"}) {
        struct stat info {};
        ASSERT_EQ(stat((folder + "/" + program).c_str(), &info), 0) << program;
        EXPECT_TRUE(info.st_mode & S_IXUSR) << program;
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/service.ini"));
    EXPECT_TRUE(
        std::filesystem::exists(prefix.File("share/icons/hicolor/scalable/apps/pelicap.svg")));

    const std::string entry = ReadFileText(prefix.File("share/applications/pelicap.desktop"));
    for (const char* line : {"[Desktop Entry]\n", "Type=Application\n", "Exec=pelicap\n",
                             "Icon=pelicap\n", "Categories=AudioVideo;Audio;Recorder;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    // The launcher on PATH runs the installed program, which finds its files in its own folder.
    TempDir home;
    const ProcessResult version =
        RunProcess({prefix.File("bin/pelicap"), "--version"},
                   {{"HOME", home.Path()}, {"XDG_DATA_HOME", home.File("data")}}, 30);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "Pelicap 3.4.6\n");
}
