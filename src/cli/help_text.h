// The help of the pelicap program: one table that says, for the program and for each command,
// what it does, its options and its exit codes.
//
// Everything that describes the command line is made from this table: `pelicap --help` and
// `pelicap COMMAND --help` (coreutils style), the short usage printed on a wrong argument, the
// manual page pelicap(1) and the bash completion, the last two generated at build time by
// packaging/make_docs.cpp. So the help, the manual and the completion cannot disagree.
//
// No dependencies beyond the standard library, so the build-time generator can use it alone.
// Threads: any; the table is constant.
#pragma once

#include <span>
#include <string>
#include <string_view>

// What completes the value of an option, or a command's operands.
enum class HelpValue {
    None,       // a flag without value
    Free,       // a value the shell cannot guess (a number, a name)
    Words,      // one of `words`
    Directory,  // a folder
    File,       // a file
};

struct HelpOption {
    std::string_view name;      // "--source"
    std::string_view argument;  // "mic|playback|both", "N"; empty for a flag
    std::string_view text;      // what it does, one paragraph
    HelpValue value = HelpValue::None;
    std::string_view words = {};  // for HelpValue::Words, separated by spaces
};

struct HelpExitCode {
    int code;
    std::string_view text;
};

struct CommandHelp {
    std::string_view name;      // "record"; empty for the program itself
    std::string_view synopsis;  // what follows "pelicap NAME" in the usage line
    std::string_view summary;   // one line, for the program's list of commands
    // Paragraphs separated by "\n\n"; lines within a paragraph are joined and wrapped.
    std::string_view description;
    std::span<const HelpOption> options;
    std::span<const HelpExitCode> exitCodes;
    HelpValue operands = HelpValue::None;  // what the words that are not options name
};

// The program itself (no command: the recorder's window).
const CommandHelp& ProgramHelp();
// Every command, in the order the program's help lists them.
std::span<const CommandHelp> CommandHelps();
// The command called `name`, or nullptr.
const CommandHelp* FindCommandHelp(std::string_view name);

// Sections of the manual page beyond the commands: the files and the environment.
struct ManSection {
    std::string_view title;  // "FILES"
    std::span<const HelpOption> entries;
};
std::span<const ManSection> ManPageSections();

// `pelicap --help` and `pelicap COMMAND --help`: the usage, the description, the options and
// the exit codes, wrapped to 79 columns.
std::string FormatHelp(const CommandHelp& help);
// The two lines printed under a usage error: "usage: ..." and "Try '... --help' ...".
std::string FormatUsageHint(const CommandHelp& help);

// The manual page pelicap(1) in roff, dated `date` (YYYY-MM-DD).
std::string FormatManPage(std::string_view version, std::string_view date);
// A bash completion script for pelicap: the commands, each command's options and their values.
std::string FormatBashCompletion();
