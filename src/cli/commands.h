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
int RunExportCommand(int argc, char** argv);
int RunCheckUpdateCommand(int argc, char** argv);
int RunSnapshotCommand(int argc, char** argv);

// No command: the recorder's windows. Receives the whole command line.
int RunWindowCommand(int argc, char** argv);

// Prints the usage text to `out` (stdout for --help, stderr for mistakes).
void PrintUsage(bool toStandardError);
