/*
 * Builds every command-line text of pelicap from one constant table: the program entry, each
 * command with its options and exit codes, and the manual's FILES and ENVIRONMENT sections.
 * FormatHelp turns that table into plain text wrapped to 79 columns through Paragraphs, Words,
 * DisplayWidth and AppendWrapped. FormatManPage turns the same entries into roff through Roff and
 * its helpers, and FormatBashCompletion turns each option's HelpValue and words into a bash case
 * statement. The tables are constexpr arrays of string_views, so the spans the accessors return
 * stay valid for the whole run and need no locking. Options and exit codes that several commands
 * share are single constants, so one edit changes them everywhere.
 */
#include "cli/help_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The words bash completion offers after --format. The same list is also spelled out in prose in
// the program description and in kFormatOption's text, so a new format has to be added in all of
// these.
constexpr std::string_view kFormats = "mp3 wav ogg flac mp2 m4a ac3 wma";

// Reused by kProgramOptions, kRecordOptions, kRecoverOptions, kExportOptions and kOnlyHelp, so
// every command's help, manual entry and completion list --help.
constexpr HelpOption kHelpOption{"--help", "", "display this help and exit"};
constexpr HelpOption kVersionOption{"--version", "", "output version information and exit"};

// Shared by every exit table except kSnapshotExits, which states its own code 2 for a missing
// operand.
constexpr HelpExitCode kWrongArguments{2, "if the command line is wrong"};

// --- the program --------------------------------------------------------------------------

constexpr HelpOption kProgramOptions[] = {kHelpOption, kVersionOption};
constexpr HelpExitCode kProgramExits[] = {
    {0, "if the window was closed normally, or a running window was brought to the front"},
    {1, "if there is no display, the window could not start, or an export failed"},
    kWrongArguments,
};
// The empty name marks the program itself. UsageLine then prints just "pelicap" and the synopsis,
// and only for this entry does FormatHelp add the "or:" line, the command list and the closing
// hint. The "\n\n" splits the description into two paragraphs.
constexpr CommandHelp kProgram{
    "",
    "[COMMAND [OPTION]...]",
    "",
    "Record the microphone, what the computer plays, or both, and save the recording as one "
    "file named after its start time: mp3, wav, ogg, flac, mp2, m4a, ac3 or wma.\n\n"
    "With no COMMAND, open the recorder's window: F7 starts, F9 pauses and continues, F8 stops "
    "and exports. A second pelicap brings the running window to the front. The commands "
    "control that window from outside it, record and export without a window, or show what "
    "Pelicap knows.",
    kProgramOptions,
    kProgramExits,
};

// --- the window's actions, from outside it ---------------------------------------------------

constexpr HelpExitCode kActionExits[] = {
    {0, "if the window did it; what happened is printed on standard output"},
    {1,
     "if nothing happened; the reason is on standard error (nothing records, an export still "
     "runs, one of the window's dialogs waits for an answer, or no window answers)"},
    kWrongArguments,
};
// Kept apart from kActionExits because status with no window still succeeds and reports idle; only
// a window that gives no answer yields 1.
constexpr HelpExitCode kStatusExits[] = {
    {0, "if the state was printed"},
    {1, "if a window runs but gave no answer"},
    kWrongArguments,
};

// --- commands ------------------------------------------------------------------------------

constexpr HelpExitCode kInfoExits[] = {{0, "always, unless the command line is wrong"},
                                       kWrongArguments};
constexpr HelpExitCode kDevicesExits[] = {
    {0, "if a sound system answered"},
    {1, "if no sound system could be used"},
    kWrongArguments,
};

// Completion offers only mic, playback and both. The app:NAME form is left out of the words
// because program names are not known to this table.
constexpr HelpOption kSourceOption{
    "--source", "mic|playback|both|app:NAME",
    "record the microphone, what the computer plays, or both mixed (default: the window's "
    "saved choice); app:NAME records only the sound of the program NAME (its application name "
    "or binary, as `pelicap devices` lists them), on the PipeWire sound host only",
    HelpValue::Words, "mic playback both"};
// HelpValue::Words with kFormats lets completion offer the format names after --format.
constexpr HelpOption kFormatOption{
    "--format", "FORMAT",
    "the file format: mp3, wav, ogg, flac, mp2, m4a, ac3 or wma (default: the window's saved "
    "choice)",
    HelpValue::Words, kFormats};
// HelpValue::Free makes the completion's case on $prev offer nothing after --kbps, since a number
// cannot be guessed.
constexpr HelpOption kKbpsOption{
    "--kbps", "N",
    "the bit rate in kbit/s, 1 to 10000; the encoder uses the nearest one it takes (default: "
    "the window's saved quality)",
    HelpValue::Free};
// --out and --duration are written inline because their texts here differ from the other commands'
// --out. --toggle has no HelpValue, so it appears among the offered options but never in the $prev
// case.
constexpr HelpOption kRecordOptions[] = {
    kSourceOption,
    kFormatOption,
    kKbpsOption,
    {"--out", "DIR",
     "the folder to export into; it is created when missing (default: the window's saved "
     "folder, else the music folder)",
     HelpValue::Directory},
    {"--duration", "SECONDS", "stop after this many seconds instead of waiting for Ctrl-C",
     HelpValue::Free},
    {"--toggle", "",
     "if this user's `pelicap record` is running, stop it instead, wait for its export and "
     "print its file; otherwise record as without this option"},
    kHelpOption,
};
constexpr HelpExitCode kRecordExits[] = {
    {0, "if the recording was exported"},
    {1,
     "if the recording was refused, failed, or lost a part; the reason is on standard error, "
     "and a recording that was not exported stays for `pelicap recover`"},
    kWrongArguments,
};

constexpr HelpOption kRecoverOptions[] = {
    {"--list", "",
     "only list the recordings (start time, length, folder) instead of exporting them"},
    kFormatOption,
    {"--out", "DIR", "the folder to export into (default: the window's saved folder)",
     HelpValue::Directory},
    kHelpOption,
};
constexpr HelpExitCode kRecoverExits[] = {
    {0, "if every recording was exported, or there was none"},
    {1, "if a recording could not be exported; it stays for the next try"},
    kWrongArguments,
};

// --channels completes from the words "1 2". --rate and --out take free or file values, and
// INPUT.pcm is completed through the command's operands, not through an option.
constexpr HelpOption kExportOptions[] = {
    {"--rate", "R", "the sample rate of INPUT.pcm in Hz, 8000 to 384000 (required)",
     HelpValue::Free},
    {"--channels", "C", "the channels of INPUT.pcm, 1 or 2 (required)", HelpValue::Words, "1 2"},
    kFormatOption,
    kKbpsOption,
    {"--out", "FILE", "the file to write (required); without an extension it gets the format's",
     HelpValue::File},
    kHelpOption,
};
constexpr HelpExitCode kExportExits[] = {
    {0, "if FILE was written; its full path is printed on standard output"},
    {1, "if the export failed; the reason is on standard error and FILE is not created"},
    kWrongArguments,
};

constexpr HelpExitCode kCheckUpdateExits[] = {
    {0, "whatever the service answered, or when there is no service"},
    kWrongArguments,
};

// This table has no kWrongArguments entry; exit code 2 is given directly with snapshot's own
// reason.
constexpr HelpExitCode kSnapshotExits[] = {
    {0, "if the picture was written"},
    {1, "if NAME is not a window's layout or OUT.png cannot be written"},
    {2, "if NAME or OUT.png is missing"},
};

// The option list of every command that accepts nothing but --help.
constexpr HelpOption kOnlyHelp[] = {kHelpOption};

// This order is the order of the program's Commands list, of the manual's COMMANDS section and of
// the completion's case branches. export and snapshot set operands to File, so completion offers
// file names for their words that do not start with a dash.
constexpr CommandHelp kCommands[] = {
    {"toggle", "", "start or stop the window's recording (F7/F8)",
     "Press the running window's record button: start a recording (F7) or stop and export "
     "it (F8), with the same checks and dialogs as the window's keys. With no window running, "
     "open one that starts recording once it is up.",
     kOnlyHelp, kActionExits},
    {"pause", "", "pause or continue the window's recording (F9)",
     "Pause the running window's recording, or continue it when paused (F9).", kOnlyHelp,
     kActionExits},
    {"stop", "", "stop the window's recording (F8)",
     "Stop the running window's recording (F8); the window then exports it.", kOnlyHelp,
     kActionExits},
    {"status", "", "print the window's state, elapsed seconds and last file",
     "Print the running window's state as three lines: \"state: "
     "idle|recording|paused|exporting\", \"elapsed: SECONDS\" and \"file: PATH\" (the last "
     "exported file, empty when none). With no window running, the state is idle.",
     kOnlyHelp, kStatusExits},
    {"info", "", "show the data folders, identity values and saved choices",
     "Print where Pelicap keeps its files, the identity values and the window's saved choices "
     "(source, quality, format, folder), one \"name: value\" line each.",
     kOnlyHelp, kInfoExits},
    {"devices", "", "list the capture devices and the programs playing now",
     "Print the microphone and the loopback device (what the computer plays) that a recording "
     "would use, \"none\" when one is missing, the sound host, and every input device with its "
     "index, channel count and default rate. On the PipeWire sound host also the programs "
     "playing now, as \"app: NAME (BINARY)\" (for record --source app:NAME).",
     kOnlyHelp, kDevicesExits},
    {"record", "[OPTION]...", "record until Ctrl-C or a duration, then export",
     "Record until Ctrl-C, SIGTERM, SIGHUP (the terminal closed) or the given duration, then "
     "export the recording into DIR/Zarvo电脑录音导出的文件/pelicap_YYYY-MM-DD-hh-mm-ss.FORMAT; "
     "a name already taken gets -2, -3, ... appended.\n\n"
     "A progress bar goes to standard error when that is a terminal; the new file's full path "
     "is the last line of standard output. One recording per user runs at a time, in the "
     "window or here.",
     kRecordOptions, kRecordExits},
    {"recover", "[OPTION]...", "export (or list) interrupted recordings",
     "Export the recordings that a crash, a kill or a failed export left behind, each named "
     "after its start time, and print each new file's full path. A recording is deleted only "
     "once its file is written.",
     kRecoverOptions, kRecoverExits},
    {"export", "--rate R --channels C [OPTION]... --out FILE INPUT.pcm",
     "export a raw 16-bit PCM file",
     "Encode INPUT.pcm, raw signed 16-bit little-endian samples, into FILE. The format comes "
     "from --format or the extension of FILE. The file is written under a hidden temporary "
     "name and renamed when complete, so a failed export never leaves a half-written FILE.",
     kExportOptions, kExportExits, HelpValue::File},
    {"check-update", "", "ask the service for a newer version",
     "Ask the vendor's service once, as the window does when it starts, and print what it "
     "answered as \"name: value\" lines: update available (yes or no), server version, update "
     "notes, web, kfurl, qq and ad. Control characters and invalid bytes are escaped. When "
     "service.ini names no service, nothing is sent.",
     kOnlyHelp, kCheckUpdateExits},
    {"snapshot", "NAME OUT.png", "draw a window into a picture",
     "Draw the window NAME (XML_MAINWND, XML_FLOW, XML_TIP, XML_CLOSE, XML_ABOUT or "
     "XML_PROGRESS) offscreen at its design size into the PNG file OUT.png. Needs no display.",
     kOnlyHelp, kSnapshotExits, HelpValue::File},
};

// --- the manual's other sections -----------------------------------------------------------

constexpr HelpOption kFiles[] = {
    {"~/.local/share/Pelicap/config.ini", "",
     "the saved choices and identity values; the folder follows $XDG_DATA_HOME"},
    {"~/.local/share/Pelicap/temp/", "", "the recording in progress, as raw PCM"},
    {"~/.local/share/Pelicap/recovery/", "",
     "interrupted recordings, until `pelicap recover` or the window saves or discards them"},
    {"~/.local/share/Pelicap/crash/", "", "crash reports, until delivered"},
    {"/usr/lib/pelicap/service.ini", "",
     "the vendor's service values and addresses (base, sign_key, log_url, web_url, "
     "tutorial_url, kf_url, update_url); a menu entry, link or button whose address is empty "
     "is disabled or hidden"},
};
// These entries reuse HelpOption with an empty argument, so AppendRoffOptions prints each name in
// bold with nothing after it.
constexpr HelpOption kEnvironment[] = {
    {"PELICAP_SERVICE_INI", "", "names another service.ini"},
    {"PELICAP_AUDIO_HOST", "", "pulse or portaudio forces that sound host"},
    {"PELICAP_TRACE", "", "1 prints diagnostic lines on standard error"},
    {"XDG_DATA_HOME", "", "where the Pelicap folder lives (default ~/.local/share)"},
    {"XDG_RUNTIME_DIR", "", "where the window's single-instance lock and socket live"},
};
// FormatManPage appends these sections after EXIT STATUS, in this order.
constexpr ManSection kManSections[] = {{"FILES", kFiles}, {"ENVIRONMENT", kEnvironment}};

// --- formatting ----------------------------------------------------------------------------

constexpr std::size_t kWidth = 79;
// Column where option and command texts start in FormatHelp. A label that would leave less than
// two spaces before it pushes the text onto the next line.
constexpr std::size_t kOptionColumn = 24;

// Columns a UTF-8 text takes on a terminal: wide (CJK) characters count twice.
std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    // Decodes one UTF-8 sequence per step from its lead byte. For example, E4 B8 AD gives 4, then
    // (4 << 6) | 0x38 = 0x138, then (0x138 << 6) | 0x2D = 0x4E2D. That falls inside 0x2E80..0xFFEF
    // and so counts two columns.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = lead;
        std::size_t length = 1;
        // A stray continuation byte (0x80 to 0xBF) in lead position falls through every branch and
        // counts as one column. Code points above 0xFFEF also count one column.
        if (lead >= 0xF0) {
            code = lead & 0x07, length = 4;
        } else if (lead >= 0xE0) {
            code = lead & 0x0F, length = 3;
        } else if (lead >= 0xC0) {
            code = lead & 0x1F, length = 2;
        }
        // The bound on i + k stops at the end of a truncated sequence. i then jumps past size()
        // and the outer loop ends.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        width += code >= 0x2E80 && code <= 0xFFEF ? 2 : 1;
        i += length;
    }
    return width;
}

// Splits only at spaces and newlines. Runs of separators give no empty words, tabs stay inside a
// word, and an empty or all-blank text gives an empty vector.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \n", at);
        if (start == std::string_view::npos) break;
        // find_first_of returns npos for the last word; std::min turns that into size() so substr
        // takes the rest of the text.
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// Splits at each "\n\n". Text without one is a single paragraph, empty text gives none, and a
// trailing "\n\n" adds no empty paragraph because the loop stops once the text is empty.
// "a\n\n\n\nb", however, gives "a", "" and "b".
std::vector<std::string_view> Paragraphs(std::string_view text) {
    std::vector<std::string_view> paragraphs;
    while (!text.empty()) {
        const std::size_t end = text.find("\n\n");
        paragraphs.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return paragraphs;
}

// Appends `text` wrapped to kWidth; the first line continues from column `column`, the others
// start at `indent`.
void AppendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
    // Only a word that is not first on its line can force a break, so a word wider than the
    // remaining room still goes on a fresh line and is never split. The output always ends in a
    // newline, even for text with no words.
    bool lineStart = true;
    for (const std::string_view word : Words(text)) {
        const std::size_t width = DisplayWidth(word);
        // For example, at column 76 a word five columns wide needs 76 + 1 + 5 = 82 > 79 columns,
        // so it moves to a new line starting at `indent`.
        if (!lineStart && column + 1 + width > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += width;
        lineStart = false;
    }
    out += '\n';
}

// For example "--kbps N", or just "--help" for a flag.
std::string OptionLabel(const HelpOption& option) {
    std::string label(option.name);
    if (!option.argument.empty()) label += " " + std::string(option.argument);
    return label;
}

// For example "pelicap record [OPTION]..."; for the program entry it is "pelicap [COMMAND
// [OPTION]...]".
std::string UsageLine(const CommandHelp& help) {
    std::string line = "pelicap";
    if (!help.name.empty()) line += " " + std::string(help.name);
    if (!help.synopsis.empty()) line += " " + std::string(help.synopsis);
    return line;
}

// A label and its text in two columns, the text on the next line when the label is long.
void AppendColumns(std::string& out, std::string_view label, std::string_view text) {
    out += "  ";
    out += label;
    // "--kbps N" ends at column 2 + 8 = 10, so 14 spaces pad it to column 24. "--source
    // mic|playback|both|app:NAME" ends at 37 > 22, so its text starts on the next line after 24
    // spaces.
    std::size_t column = 2 + DisplayWidth(label);
    if (column + 2 > kOptionColumn) {
        out += '\n';
        column = 0;
    }
    out.append(kOptionColumn - column, ' ');
    AppendWrapped(out, text, kOptionColumn, kOptionColumn);
}

// --- roff ---

// Escapes text for roff: backslashes, hyphens (so they stay minus signs in option names) and a
// leading dot or quote, which roff would take for a request.
std::string Roff(std::string_view text) {
    // "\e" prints a literal backslash in roff, and "\-" is roff's minus sign.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // The check runs on the escaped text, so a text starting with "-" already begins with a
    // backslash and gets no prefix. "\&" is a zero-width character that keeps the line from
    // starting with a control character.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// One paragraph on one line; roff fills it.
std::string RoffParagraph(std::string_view text) {
    // Joining through Words folds the text's own line breaks into spaces. The first word is
    // therefore the only line start in the output, which is the one place Roff checks for a dot or
    // quote.
    std::string joined;
    for (const std::string_view word : Words(text)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return Roff(joined) + "\n";
}

// Each entry becomes a .TP tagged paragraph: the name in bold, its argument in italics, and the
// text indented below. The FILES and ENVIRONMENT sections use the same layout.
void AppendRoffOptions(std::string& out, std::span<const HelpOption> options) {
    for (const HelpOption& option : options) {
        out += ".TP\n";
        if (option.argument.empty())
            out += "\\fB" + Roff(option.name) + "\\fR\n";
        else
            out += "\\fB" + Roff(option.name) + "\\fR \\fI" + Roff(option.argument) + "\\fR\n";
        out += RoffParagraph(option.text);
    }
}

// Same .TP layout as the options, with the numeric code as the tag.
void AppendRoffExitCodes(std::string& out, std::span<const HelpExitCode> codes) {
    for (const HelpExitCode& exit : codes) {
        out += ".TP\n" + std::to_string(exit.code) + "\n";
        out += RoffParagraph(exit.text);
    }
}

// Puts .PP only between paragraphs. The first follows the .SH or .SS heading, which already starts
// a paragraph.
void AppendRoffDescription(std::string& out, std::string_view description) {
    bool first = true;
    for (const std::string_view paragraph : Paragraphs(description)) {
        if (!first) out += ".PP\n";
        out += RoffParagraph(paragraph);
        first = false;
    }
}

// --- bash ---

std::string BashCompletionOf(HelpValue value, std::string_view words) {
    // `words` is pasted verbatim inside double quotes in the script. _filedir comes from
    // bash-completion; -d limits it to folders.
    switch (value) {
        case HelpValue::Words:
            return "COMPREPLY=($(compgen -W \"" + std::string(words) + "\" -- \"$cur\"))";
        case HelpValue::Directory:
            return "_filedir -d";
        case HelpValue::File:
            return "_filedir";
        case HelpValue::Free:
        case HelpValue::None:
            break;
    }
    // Free and None give ":", the shell's no-op, so COMPREPLY stays empty and, in the $prev case,
    // the following "return" offers nothing.
    return ":";
}

}  // namespace

const CommandHelp& ProgramHelp() {
    return kProgram;
}

std::span<const CommandHelp> CommandHelps() {
    return kCommands;
}

// A linear search by exact name. Every entry of kCommands has a name, so an empty name returns
// nullptr rather than the program entry.
const CommandHelp* FindCommandHelp(std::string_view name) {
    for (const CommandHelp& help : kCommands)
        if (help.name == name) return &help;
    return nullptr;
}

std::span<const ManSection> ManPageSections() {
    return kManSections;
}

// Sections come in a fixed order: usage, description paragraphs, the command list (program only),
// options, exit status, and the closing hint (program only).
std::string FormatHelp(const CommandHelp& help) {
    std::string out = "Usage: " + UsageLine(help) + "\n";
    if (help.name.empty()) out += "  or:  pelicap COMMAND --help\n";
    for (const std::string_view paragraph : Paragraphs(help.description)) {
        out += '\n';
        AppendWrapped(out, paragraph, 0, 0);
    }
    if (help.name.empty()) {
        out += "\nCommands:\n";
        for (const CommandHelp& command : kCommands)
            AppendColumns(out, command.name, command.summary);
    }
    out += "\nOptions:\n";
    for (const HelpOption& option : help.options)
        AppendColumns(out, OptionLabel(option), option.text);
    out += "\nExit status:\n";
    for (const HelpExitCode& exit : help.exitCodes) {
        // A one-digit code makes " 0  " exactly four columns, which is why its text continues at
        // column 4 and wraps with a 4-space indent.
        out += " " + std::to_string(exit.code) + "  ";
        AppendWrapped(out, exit.text, 4, 4);
    }
    if (help.name.empty()) {
        out += '\n';
        AppendWrapped(out,
                      "Run 'pelicap COMMAND --help' for what a command does, and 'man pelicap' "
                      "for the files and the environment.",
                      0, 0);
    }
    return out;
}

std::string FormatUsageHint(const CommandHelp& help) {
    const std::string helpCommand =
        help.name.empty() ? "pelicap --help" : "pelicap " + std::string(help.name) + " --help";
    // For record this gives "usage: pelicap record [OPTION]..." and "Try 'pelicap record --help'
    // for more information.".
    return "usage: " + UsageLine(help) + "\nTry '" + helpCommand + "' for more information.\n";
}

std::string FormatManPage(std::string_view version, std::string_view date) {
    std::string out;
    out += ".\\\" Generated from the pelicap program's help table; edit that, not this file.\n";
    // `date` and `version` go unescaped into .TH's quoted arguments, so neither may contain a
    // double quote.
    out += ".TH PELICAP 1 \"" + std::string(date) + "\" \"Pelicap " + std::string(version) +
           "\" \"User Commands\"\n";
    // .nh turns hyphenation off and .ad l sets ragged-right filling, so option names are not split
    // or stretched.
    out += ".nh\n.ad l\n";
    out += ".SH NAME\npelicap \\- record the microphone, what the computer plays, or both\n";
    out += ".SH SYNOPSIS\n";
    out += "\\fBpelicap\\fR [\\fICOMMAND\\fR [\\fIOPTION\\fR]...]\n.br\n";
    out += "\\fBpelicap\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n";
    out += ".SH DESCRIPTION\n";
    AppendRoffDescription(out, kProgram.description);
    out += ".SH OPTIONS\n";
    AppendRoffOptions(out, kProgram.options);
    out += ".SH COMMANDS\n";
    for (const CommandHelp& command : kCommands) {
        // The usage line goes through Roff so that hyphens such as those in "check-update" and
        // "--rate" stay minus signs. Each command's options and exit codes are indented between
        // .RS and .RE.
        out += ".SS \"" + Roff(UsageLine(command)) + "\"\n";
        AppendRoffDescription(out, command.description);
        out += ".PP\nOptions:\n.RS\n";
        AppendRoffOptions(out, command.options);
        out += ".RE\n.PP\nExit status:\n.RS\n";
        AppendRoffExitCodes(out, command.exitCodes);
        out += ".RE\n";
    }
    out += ".SH \"EXIT STATUS\"\n";
    AppendRoffExitCodes(out, kProgram.exitCodes);
    for (const ManSection& section : kManSections) {
        out += ".SH " + std::string(section.title) + "\n";
        AppendRoffOptions(out, section.entries);
    }
    return out;
}

// The first word completes to the command names plus --help and --version. Every later word
// dispatches on the command in words[1]: after an option that takes a value, the inner case on
// $prev completes that value; otherwise the command's options, or its operands, are offered.
std::string FormatBashCompletion() {
    std::string commands;
    for (const CommandHelp& command : kCommands)
        commands += (commands.empty() ? "" : " ") + std::string(command.name);

    // _init_completion from bash-completion fills cur, prev, words and cword. When it fails, the
    // function returns without completing.
    std::string out =
        "# bash completion for pelicap -*- shell-script -*-\n"
        "# Generated from the pelicap program's help table; edit that, not this file.\n\n"
        "_pelicap()\n{\n"
        "    local cur prev words cword\n"
        "    _init_completion || return\n\n"
        "    if ((cword == 1)); then\n"
        "        COMPREPLY=($(compgen -W \"" +
        commands +
        " --help --version\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n\n"
        "    case ${words[1]} in\n";
    for (const CommandHelp& command : kCommands) {
        std::string options, values;
        for (const HelpOption& option : command.options) {
            options += (options.empty() ? "" : " ") + std::string(option.name);
            // Options without a value (HelpValue::None) get no $prev branch, so the word after
            // them completes like any other.
            if (option.value != HelpValue::None)
                values += "                " + std::string(option.name) + ") " +
                          BashCompletionOf(option.value, option.words) + "; return ;;\n";
        }
        out += "        " + std::string(command.name) + ")\n";
        // A command whose options all lack values, such as toggle with only --help, gets no inner
        // case at all.
        if (!values.empty()) out += "            case $prev in\n" + values + "            esac\n";
        const std::string offerOptions =
            "COMPREPLY=($(compgen -W \"" + options + "\" -- \"$cur\"))";
        // Commands without operands offer only their options. For the others, a word starting with
        // "-" gets the options and any other word the operand completion, for example _filedir for
        // export's INPUT.pcm.
        if (command.operands == HelpValue::None)
            out += "            " + offerOptions + "\n";
        else
            out += "            if [[ $cur == -* ]]; then\n                " + offerOptions +
                   "\n            else\n                " + BashCompletionOf(command.operands, {}) +
                   "\n            fi\n";
        out += "            ;;\n";
    }
    out +=
        "    esac\n"
        "} &&\n"
        "    complete -F _pelicap pelicap\n\n"
        "# ex: filetype=sh\n";
    return out;
}
