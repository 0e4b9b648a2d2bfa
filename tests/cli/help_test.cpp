// `pelicap --help` and `pelicap COMMAND --help` as a user reads them: every command says what it
// does, its options and its exit codes, within 79 columns, without touching any file; a wrong
// argument names the command's usage and where its help is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Columns a line takes on a terminal (CJK characters count twice).
std::size_t Columns(const std::string& line) {
    // Each character's width comes from its UTF-8 lead byte: from 0xF0 it starts four bytes, from
    // 0xE0 three, from 0xC0 two, otherwise one. Only three-byte sequences count as two columns, so
    // "中文" (six bytes) is 4 columns, "é" (two bytes) is 1, and a four-byte character such as an
    // emoji is 1.
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        // A stray continuation byte (0x80 to 0xBF) is taken as a one-byte character. A sequence
        // cut short at the end moves i past size(), which ends the loop.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        width += length == 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// Pairs a command word with the options its help must list. An empty list means only the --help
// line and the exit codes are checked for that command.
struct CommandCase {
    const char* command;
    std::vector<const char*> options;  // besides --help
};

// Every command the program dispatches, with the options it takes.
const std::vector<CommandCase> kCommands = {
    {"toggle", {}},
    {"pause", {}},
    {"stop", {}},
    {"status", {}},
    {"info", {}},
    {"devices", {}},
    {"record", {"--source", "--format", "--kbps", "--out", "--duration", "--toggle"}},
    {"recover", {"--list", "--format", "--out"}},
    {"export", {"--rate", "--channels", "--format", "--kbps", "--out"}},
    {"check-update", {}},
    {"snapshot", {}},
};

// Points the data, home and runtime folders inside dir, a temporary folder made fresh for each
// test, so a test can look afterwards at what the program created there.
class HelpTest : public testing::Test {
protected:
    // arguments is taken by value, so putting the program path in front leaves the caller's list
    // as it was.
    ProcessResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), BinFolder() + "/pelicap");
        return RunProcess(arguments, {{"XDG_DATA_HOME", dir.File("data")},
                                      {"HOME", dir.File("home")},
                                      {"XDG_RUNTIME_DIR", dir.File("run")}});
    }
    TempDir dir;
};

}  // namespace

TEST_F(HelpTest, ProgramHelpListsEveryCommandAndTheExitCodes) {
    const ProcessResult help = Run({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // rfind(..., 0) == 0 holds only when the text starts with the usage line, not when it merely
    // contains it.
    EXPECT_EQ(help.out.rfind("Usage: pelicap [COMMAND [OPTION]...]\n", 0), 0u) << help.out;
    // A command counts as listed only when it opens a line indented by two spaces and a space
    // follows it, so a word inside a description does not match.
    for (const CommandCase& c : kCommands)
        EXPECT_NE(help.out.find("\n  " + std::string(c.command) + " "), std::string::npos)
            << c.command;
    // Exit codes are matched as newline, space, code and two spaces, so each of 0, 1 and 2 must
    // begin its own row.
    for (const char* part :
         {"\nOptions:\n", "--version", "\nExit status:\n", "\n 0  ", "\n 1  ", "\n 2  "})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

TEST_F(HelpTest, EveryCommandHasItsOwnHelp) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.command);
        // --help anywhere on the line wins over the other arguments, even wrong ones.
        for (const std::vector<std::string>& line :
             {std::vector<std::string>{c.command, "--help"},
              std::vector<std::string>{c.command, "--bogus", "--help"}}) {
            const ProcessResult help = Run(line);
            ASSERT_EQ(help.exitCode, 0) << help.err;
            EXPECT_EQ(help.err, "");
            EXPECT_EQ(help.out.rfind("Usage: pelicap " + std::string(c.command), 0), 0u)
                << help.out;
            // A description between the usage and the options.
            const std::size_t options = help.out.find("\nOptions:\n");
            ASSERT_NE(options, std::string::npos) << help.out;
            // The first blank line must come before the Options heading; that is where the
            // description sits. With no blank line, find returns npos, the largest size_t, and the
            // check fails.
            EXPECT_GT(options, help.out.find("\n\n")) << help.out;
            for (const char* option : c.options)
                EXPECT_NE(help.out.find("\n  " + std::string(option)), std::string::npos) << option;
            EXPECT_NE(help.out.find("\n  --help "), std::string::npos);
            // Code 0 must follow the heading directly. Only codes 0 and 2 are required for every
            // command.
            EXPECT_NE(help.out.find("\nExit status:\n 0  "), std::string::npos) << help.out;
            EXPECT_NE(help.out.find("\n 2  "), std::string::npos) << help.out;
        }
    }
    // Asking for help creates no data folder and no settings.
    EXPECT_FALSE(std::filesystem::exists(dir.File("data")));
}

// Collects the program's help line and one help line per command. Every output line is then
// measured with Columns, so wide characters count double.
TEST_F(HelpTest, HelpFitsAnEightyColumnTerminal) {
    std::vector<std::vector<std::string>> lines = {{"--help"}};
    for (const CommandCase& c : kCommands) lines.push_back({c.command, "--help"});
    for (const std::vector<std::string>& line : lines) {
        std::istringstream out(Run(line).out);
        for (std::string text; std::getline(out, text);)
            EXPECT_LE(Columns(text), 79u) << line[0] << ": " << text;
    }
}

TEST_F(HelpTest, WrongArgumentsNameTheCommandsUsageAndHelp) {
    struct Case {
        std::vector<std::string> line;
        const char* usage;
        const char* hint;
    };
    // Each wrong line must exit with 2, print nothing on stdout, and put on stderr the usage of
    // the command it reached and that command's help hint. The info and status usages end in a
    // newline, so nothing may follow the command name on that line.
    const Case cases[] = {
        {{"frobnicate"}, "usage: pelicap [COMMAND", "Try 'pelicap --help'"},
        {{"record", "--bogus"}, "usage: pelicap record [OPTION]...", "Try 'pelicap record --help'"},
        {{"export", "--rate", "8000"},
         "usage: pelicap export --rate R",
         "Try 'pelicap export --help'"},
        {{"recover", "--format", "aiff"}, "usage: pelicap recover", "Try 'pelicap recover --help'"},
        {{"info", "extra"}, "usage: pelicap info\n", "Try 'pelicap info --help'"},
        {{"status", "extra"}, "usage: pelicap status\n", "Try 'pelicap status --help'"},
        {{"snapshot", "XML_TIP"},
         "usage: pelicap snapshot NAME OUT.png",
         "Try 'pelicap snapshot --help'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line[0]);
        const ProcessResult run = Run(c.line);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.usage), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    }
}
