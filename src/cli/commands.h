// The command-line front end of the pelicap executable: one function per command.
//
// Each command receives its own arguments (argv[0] is the command's name) and returns the
// process exit code: 0 on success, 2 for a usage error, 1 for any other failure. Messages for
// the user go to standard error; results go to standard output.
//
// Threads: the main thread.
#pragma once

int RunInfoCommand(int argc, char** argv);
int RunDevicesCommand(int argc, char** argv);
int RunRecordCommand(int argc, char** argv);
int RunRecoverCommand(int argc, char** argv);
int RunExportCommand(int argc, char** argv);
int RunCheckUpdateCommand(int argc, char** argv);
int RunSnapshotCommand(int argc, char** argv);
// The running window's actions and state, from outside it (window_control_commands.cpp).
int RunToggleCommand(int argc, char** argv);
int RunPauseCommand(int argc, char** argv);
int RunStopCommand(int argc, char** argv);
int RunStatusCommand(int argc, char** argv);

// No command (or only the internal --start-recording, which `pelicap toggle` uses to start a
// window that records once it is up): the recorder's windows. Receives the whole command line.
int RunWindowCommand(int argc, char** argv);

// Prints the usage text to `out` (stdout for --help, stderr for mistakes).
void PrintUsage(bool toStandardError);
