// pelicap info: where Pelicap keeps its files and what "config.ini" holds.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "settings/app_profile.h"
#include "settings/data_folders.h"
#include "settings/music_folder.h"
#include "settings/settings_store.h"

int RunInfoCommand(const AppProfile& profile, int argc, char** argv) {
    // Here argv[0] is the command's name, printed after "pelicap ". Any further word is a usage
    // error with exit code 2, matching kInfoExits.
    if (argc > 1) {
        std::fprintf(stderr, "pelicap %s: unexpected argument '%s'\n", argv[0], argv[1]);
        PrintUsage(argv[0]);
        return 2;
    }
    SettingsStore store(profile.configPath);
    // The route is read once so that the "route" and "output folder" rows agree. An empty route
    // falls back to DefaultMusicFolder for the folder row.
    const std::string route = store.GetRoute();
    // Rows are printed in this order as "name: value". Source, quality and format are shown as
    // their stored integers, not as names.
    const std::pair<const char*, std::string> rows[] = {
        {"data folder", DataFolderPath()},
        {"temp folder", TempFolderPath()},
        {"cookie folder", CookieFolderPath()},
        {"config", profile.configPath},
        {"first start", profile.firstStart},
        {"version", kVersionText},
        {"product code", profile.productCode},
        {"machine id", profile.machineId},
        {"source", std::to_string(store.GetSelect())},
        {"quality", std::to_string(store.GetQual())},
        {"format", std::to_string(store.GetType())},
        {"route", route},
        {"output folder", route.empty() ? DefaultMusicFolder() : route},
    };
    for (const auto& [name, value] : rows) std::printf("%s: %s\n", name, value.c_str());
    return 0;
}
