// The command-line front end of the pelicap executable: one function per command.
//
// Each command receives the profile that the program built at its start and its own arguments
// (argv[0] is the command's name) and returns the process exit code: 0 on success, 2 for a usage
// error, 1 for any other failure. Messages for the user go to standard error; results go to
// standard output.
//
// Threads: the main thread.
#pragma once

#include <string_view>

#include "settings/app_profile.h"

int RunInfoCommand(const AppProfile& profile, int argc, char** argv);
int RunDevicesCommand(const AppProfile& profile, int argc, char** argv);
int RunRecordCommand(const AppProfile& profile, int argc, char** argv);
int RunRecoverCommand(const AppProfile& profile, int argc, char** argv);
int RunExportCommand(const AppProfile& profile, int argc, char** argv);
int RunCheckUpdateCommand(const AppProfile& profile, int argc, char** argv);
int RunSnapshotCommand(const AppProfile& profile, int argc, char** argv);
// The running window's actions and state, from outside it (window_control_commands.cpp).
int RunToggleCommand(const AppProfile& profile, int argc, char** argv);
int RunPauseCommand(const AppProfile& profile, int argc, char** argv);
int RunStopCommand(const AppProfile& profile, int argc, char** argv);
int RunStatusCommand(const AppProfile& profile, int argc, char** argv);

// No command (or only the internal --start-recording, which `pelicap toggle` uses to start a
// window that records once it is up): the recorder's windows. Receives the whole command line.
int RunWindowCommand(const AppProfile& profile, int argc, char** argv);

// The help of `command` ("" for the program itself) on standard output, for --help (the text
// is in help_text.cpp). False, printing nothing, for a command that has no help (an internal
// one or an unknown name).
bool PrintHelp(std::string_view command);
// After a wrong argument: the usage line of `command` ("" for the program) and where its help
// is, on standard error.
void PrintUsage(std::string_view command);
