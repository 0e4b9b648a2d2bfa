// pelicap: the recorder's windows, or one of its command-line modes.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/commands.h"
#include "settings/app_profile.h"
#include "ui/app/crash_reporter.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(const AppProfile& profile, int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"info", RunInfoCommand},
    {"devices", RunDevicesCommand},
    {"record", RunRecordCommand},
    {"recover", RunRecoverCommand},
    {"export", RunExportCommand},
    {"check-update", RunCheckUpdateCommand},
    {"snapshot", RunSnapshotCommand},
    {"toggle", RunToggleCommand},
    {"pause", RunPauseCommand},
    {"stop", RunStopCommand},
    {"status", RunStatusCommand},
    {kCrashReportOption, RunCrashReporter},  // hidden: started by the crash catcher
};

// `pelicap COMMAND ... --help`: the command's help, whatever else the line holds.
bool AsksForHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        PrintHelp("");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Pelicap %s\n", kVersionText);
        return 0;
    }
    if (AsksForHelp(argc, argv) && PrintHelp(argv[1])) return 0;

    // Every other mode starts as the process does: folders, "config.ini", the profile, built
    // once here and handed to the command.
    AppProfile profile = LoadProfile();
    CompleteProfile(profile);

    if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--start-recording") == 0))
        return RunWindowCommand(profile, argc, argv);
    for (const Command& command : kCommands)
        if (command.name == argv[1]) return command.run(profile, argc - 1, argv + 1);

    std::fprintf(stderr, "pelicap: unknown command or option '%s'\n", argv[1]);
    PrintUsage("");
    return 2;
}
