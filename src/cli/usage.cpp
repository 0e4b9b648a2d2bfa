/*
 * Prints a command's full help to standard output or its usage hint to standard error; an empty or
 * unknown name falls back to the program's help, except that PrintHelp rejects unknown names.
 */
#include <cstdio>

#include "cli/commands.h"
#include "cli/help_text.h"

namespace {

const CommandHelp& HelpOf(std::string_view command) {
    const CommandHelp* help = FindCommandHelp(command);
    return help ? *help : ProgramHelp();
}

}  // namespace

bool PrintHelp(std::string_view command) {
    if (!command.empty() && !FindCommandHelp(command)) return false;
    std::fputs(FormatHelp(HelpOf(command)).c_str(), stdout);
    return true;
}

void PrintUsage(std::string_view command) {
    std::fputs(FormatUsageHint(HelpOf(command)).c_str(), stderr);
}
