// The Debian package as a user's machine and Debian's tools see it: the files it installs and
// its fields, the desktop entry and AppStream metainfo validated, lintian without errors, the
// manual page saying what --help says, the bash completion, and the program extracted from the
// package running and recording.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The full path of a program on PATH (RunProcess does not search), or the bare name.
std::string Tool(const std::string& name) {
    // An unset PATH falls back to "/usr/bin:/bin"; empty entries are skipped, and the first
    // executable match wins.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    // Not found, the bare name goes to RunProcess as is.
    return name;
}

// The one package the "deb" fixture made.
std::string PackageFile() {
    // EXPECT rather than ASSERT, since fatal assertions need a void function; with no package the
    // result is empty, and with several it is the last one listed.
    std::string found;
    for (const fs::directory_entry& entry : fs::directory_iterator(PELICAP_PACKAGE_DIR))
        if (entry.path().extension() == ".deb") {
            EXPECT_TRUE(found.empty()) << "more than one package: " << entry.path();
            found = entry.path().string();
        }
    EXPECT_FALSE(found.empty()) << "no package in " << PELICAP_PACKAGE_DIR;
    return found;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n' and still returns a last line without one; empty text gives no
    // lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whitespace runs become one space, and the typographic characters a manual page is printed
// with become the plain ones --help uses.
std::string Normalised(const std::string& text) {
    static const std::pair<std::string, std::string> kPlain[] = {
        {"\u2212", "-"}, {"\u2010", "-"},  {"\u2018", "'"},  {"\u2019", "'"},
        {"`", "'"},      {"\u201c", "\""}, {"\u201d", "\""},
    };
    std::string plain = text;
    // The search resumes after the inserted text, so a replacement is never matched again.
    for (const auto& [fancy, simple] : kPlain)
        for (std::size_t at = 0; (at = plain.find(fancy, at)) != std::string::npos;)
            plain.replace(at, fancy.size(), simple), at += simple.size();
    std::string out;
    for (const char c : plain) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        // Leading whitespace is dropped because out is still empty, and later runs because the
        // last character written is already a space.
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    // At most one trailing space can remain, since runs collapse to one.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Each test gets its own root folder; Extract unpacks the package into it, and Installed maps an
// installed path to its place under root.
class Package : public testing::Test {
protected:
    // The package's files under root, as `dpkg -x` puts them.
    void Extract() {
        const ProcessResult x = RunProcess({Tool("dpkg"), "-x", PackageFile(), root.Path()});
        // A fatal failure here returns only from Extract; the calling test goes on.
        ASSERT_EQ(x.exitCode, 0) << x.err;
    }
    std::string Installed(const std::string& path) const { return root.Path() + path; }

    TempDir root;
};

}  // namespace

TEST_F(Package, HoldsTheExpectedFilesWithTheirOwnersAndModes) {
    // dpkg-deb --contents lists entries tar-style: mode, owner/group, size, date, time, path, then
    // "-> target" for links.
    const ProcessResult list = RunProcess({Tool("dpkg-deb"), "--contents", PackageFile()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // path -> mode, links with their targets
    std::map<std::string, std::string> files;
    for (const std::string& line : Lines(list.out)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path, arrow, target;
        // Fields are split at whitespace; for anything but a link, arrow and target stay empty.
        fields >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
        EXPECT_EQ(owner, "root/root") << path;
        // Directories are checked only for mode and owner and never enter files, so the map
        // comparison covers regular files and links.
        if (mode[0] == 'd') {
            EXPECT_EQ(mode, "drwxr-xr-x") << path;
            continue;
        }
        files[path] = mode + (target.empty() ? "" : " " + target);
    }
    // Only the two programs are executable; the shared libraries are expected with the same 0644
    // mode as data.
    const std::string program = "-rwxr-xr-x", data = "-rw-r--r--";
    std::map<std::string, std::string> expected = {
        {"./usr/bin/pelicap", "lrwxrwxrwx ../lib/pelicap/pelicap"},
        {"./usr/lib/pelicap/pelicap", program},
        {"./usr/lib/pelicap/AutoUpdate", program},
        {"./usr/lib/pelicap/libcatchhelper.so", data},
        {"./usr/lib/pelicap/libadv.so", data},
        {"./usr/lib/pelicap/libwke.so", data},
        {"./usr/lib/pelicap/libwke_engine.so", data},
        {"./usr/lib/pelicap/service.ini", data},
        {"./usr/share/applications/pelicap.desktop", data},
        {"./usr/share/metainfo/com.zarvo.Pelicap.metainfo.xml", data},
        {"./usr/share/icons/hicolor/scalable/apps/pelicap.svg", data},
        {"./usr/share/man/man1/pelicap.1.gz", data},
        {"./usr/share/bash-completion/completions/pelicap", data},
        {"./usr/share/doc/pelicap/copyright", data},
        {"./usr/share/doc/pelicap/changelog.gz", data},
    };
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected["./usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                 "/apps/pelicap.png"] = data;
    // Map equality fails on any missing or extra file and on any mode or link target that differs.
    EXPECT_EQ(files, expected);

    // Each icon is drawn at its folder's size.
    Extract();
    for (const int size : {16, 48, 256}) {
        std::ifstream png(Installed("/usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                                    std::to_string(size) + "/apps/pelicap.png"),
                          std::ios::binary);
        // A PNG begins with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte
        // type, so width and height are the big-endian 32-bit values at bytes 16 and 20; the
        // zeroed buffer reads as 0 if the file is short or missing.
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        const auto at = [&](int i) {
            return std::uint32_t(header[i]) << 24 | header[i + 1] << 16 | header[i + 2] << 8 |
                   header[i + 3];
        };
        EXPECT_EQ(at(16), std::uint32_t(size));
        EXPECT_EQ(at(20), std::uint32_t(size));
    }
    // The service values ship empty: no address leads anywhere until the vendor sets one.
    EXPECT_EQ(ReadFileText(Installed("/usr/lib/pelicap/service.ini")),
              ReadFileText(PELICAP_SOURCE_DIR "/src/online/service.ini"));
}

TEST_F(Package, DependsOnTheLibrariesTheProgramsLink) {
    std::map<std::string, std::string> fields;
    // One dpkg-deb --field call per field; each value keeps its trailing newline, hence the "\n"
    // in the expectations.
    for (const char* field : {"Package", "Version", "Architecture", "Section", "Depends",
                              "Maintainer", "Description"}) {
        const ProcessResult value = RunProcess({Tool("dpkg-deb"), "--field", PackageFile(), field});
        ASSERT_EQ(value.exitCode, 0) << value.err;
        fields[field] = value.out;
    }
    EXPECT_EQ(fields["Package"], "pelicap\n");
    EXPECT_EQ(fields["Version"], "3.4.6\n");
    EXPECT_EQ(fields["Architecture"], "amd64\n");
    EXPECT_EQ(fields["Section"], "sound\n");
    EXPECT_NE(fields["Maintainer"].find('<'), std::string::npos);
    // Computed by dpkg-shlibdeps: versioned, one per linked library; plus Qt's platform
    // plugins, which are loaded at run time.
    for (const char* library :
         {"libc6 (>=", "libqt6widgets6 (>=", "libqt6svg6 (>=", "libpulse0 (>=", "libavcodec59 (>=",
          "libsndfile1 (>=", "libcurl4 (>=", "libssl3 (>=", "qt6-qpa-plugins"})
        EXPECT_NE(fields["Depends"].find(library), std::string::npos)
            << library << " in " << fields["Depends"];
    // The first line of Description is the package's short summary.
    EXPECT_EQ(Lines(fields["Description"]).front(), "desktop audio recorder");
}

TEST_F(Package, DesktopEntryAndMetainfoValidate) {
    Extract();
    const std::string entry = Installed("/usr/share/applications/pelicap.desktop");
    // Besides exit code 0, stdout must be empty, so hints and warnings count as failures.
    const ProcessResult desktop = RunProcess({Tool("desktop-file-validate"), entry});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out, "") << "hints or warnings";

    // The shipped metainfo, and the same with the screenshots listed (as when the vendor
    // publishes them and builds with PELICAP_SCREENSHOT_URL).
    const std::string withShots = root.File("with-screenshots.metainfo.xml");
    // cmake -P runs the script in script mode, each -D defining one variable; the output must list
    // a screenshot under the given base.
    const ProcessResult made = RunProcess(
        {PELICAP_CMAKE_COMMAND, "-DMETAINFO_OUT=" + withShots, "-DMETAINFO_ID=com.zarvo.Pelicap",
         "-DMETAINFO_VERSION=3.4.6", "-DMETAINFO_DATE=2026-12-15",
         "-DMETAINFO_SCREENSHOT_URL=https://shots.test/pelicap/", "-P",
         PELICAP_SOURCE_DIR "/packaging/make_metainfo.cmake"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(ReadFileText(withShots).find("https://shots.test/pelicap/main-window.png"),
              std::string::npos);
    for (const std::string& metainfo :
         {Installed("/usr/share/metainfo/com.zarvo.Pelicap.metainfo.xml"), withShots}) {
        const ProcessResult valid =
            RunProcess({Tool("appstreamcli"), "validate", "--no-net", "--pedantic", metainfo});
        EXPECT_EQ(valid.exitCode, 0) << metainfo << "\n" << valid.out << valid.err;
        for (const std::string& line : Lines(valid.out)) EXPECT_NE(line.rfind("W:", 0), 0u) << line;
    }
    // The metainfo launches the desktop entry the package installs, and names its program.
    const std::string metainfo =
        ReadFileText(Installed("/usr/share/metainfo/com.zarvo.Pelicap.metainfo.xml"));
    // The launchable ties the metainfo to the installed desktop file, and the desktop entry's Icon
    // line must name the icon the hicolor folders hold.
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">pelicap.desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"3.4.6\""), std::string::npos);
    EXPECT_NE(ReadFileText(entry).find("\nIcon=pelicap\n"), std::string::npos);
}

TEST_F(Package, LintianFindsNoErrors) {
    const ProcessResult lintian = RunProcess(
        {Tool("lintian"), "--fail-on", "error", "--tag-display-limit", "0", PackageFile()}, {},
        300);
    // --fail-on error makes only errors fail the exit code, and --tag-display-limit 0 lists every
    // tag; each "E:" line is also reported on its own.
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out << lintian.err;
    for (const std::string& line : Lines(lintian.out)) EXPECT_NE(line.rfind("E:", 0), 0u) << line;
}

TEST_F(Package, ManualPageSaysWhatHelpSays) {
    Extract();
    // man -l formats the local file, --warnings sends formatter warnings to stderr, MANWIDTH 200
    // keeps most lines unwrapped, and PAGER cat keeps the output from waiting on a pager.
    const ProcessResult man =
        RunProcess({Tool("man"), "--warnings", "-E", "UTF-8", "-l",
                    Installed("/usr/share/man/man1/pelicap.1.gz")},
                   {{"MANWIDTH", "200"}, {"MAN_KEEP_FORMATTING", ""}, {"PAGER", "cat"}});
    ASSERT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "") << "warnings from man";
    const std::string page = Normalised(man.out);
    EXPECT_NE(page.find("pelicap - record the microphone"), std::string::npos) << page;

    // Every paragraph, option and exit code of every --help, in the words the manual uses.
    const std::string program = Installed("/usr/bin/pelicap");
    std::vector<std::vector<std::string>> helps = {{program, "--help"}};
    for (const char* command : {"toggle", "pause", "stop", "status", "info", "devices", "record",
                                "recover", "export", "check-update", "snapshot"})
        helps.push_back({program, command, "--help"});
    // Each help text is cut into pieces: paragraphs between blank lines or headings, each option
    // starting with "  --", and each exit status entry whose second character is not a space;
    // wrapped lines join with a space, so an option line and its indented continuation form one
    // piece.
    for (const std::vector<std::string>& help : helps) {
        const ProcessResult run = RunProcess(help);
        ASSERT_EQ(run.exitCode, 0) << help[1] << ": " << run.err;
        std::vector<std::string> pieces;  // paragraphs and entries, as printed
        std::string section;
        for (const std::string& line : Lines(run.out)) {
            // Usage lines are skipped, and once the "Run '" line appears the rest is ignored,
            // since no later line resets section.
            if (line.rfind("Usage:", 0) == 0 || line.rfind("  or:", 0) == 0) continue;
            if (line.rfind("Run '", 0) == 0) section = "Run";  // the pointer to the manual
            if (section == "Run") continue;
            if (line.empty() || line == "Options:" || line == "Exit status:" ||
                line == "Commands:") {
                section = line;
                pieces.emplace_back();
                continue;
            }
            const bool entryStart = (section == "Options:" && line.rfind("  --", 0) == 0) ||
                                    (section == "Exit status:" && line[1] != ' ');
            // Lines under Commands: are dropped, though their heading still opens an empty piece.
            if (section == "Commands:") continue;  // the manual has a section per command
            if (entryStart || pieces.empty()) pieces.emplace_back();
            pieces.back() += " " + line;
        }
        for (const std::string& piece : pieces) {
            const std::string words = Normalised(piece);
            // Empty pieces, from headings and blank lines in a row, are skipped; every other piece
            // must appear word for word in the normalised page.
            if (words.empty()) continue;
            EXPECT_NE(page.find(words), std::string::npos)
                << help[1] << ": not in the manual: " << words;
        }
    }
}

TEST_F(Package, BashCompletionOffersCommandsOptionsAndValues) {
    Extract();
    // The folder gives the completion one subfolder and one file to choose between.
    const std::string folder = root.File("cwd");
    fs::create_directories(folder + "/songs");
    WriteFileText(folder + "/notes.txt", "");
    // Completes the words given as arguments, the last one being completed, from `folder`.
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$1\"; cd \"$2\"; shift 2\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
        "_pelicap pelicap \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    struct Case {
        std::vector<std::string> words;
        std::string offered;  // sorted, one per line
    };
    // After --out only folders are offered, so songs but not notes.txt; after "--rate 8000" the
    // word "no" completes to the file notes.txt.
    const Case cases[] = {
        {{"pelicap", "re"}, "record\nrecover\n"},
        {{"pelicap", "--"}, "--help\n--version\n"},
        {{"pelicap", "record", "--"},
         "--duration\n--format\n--help\n--kbps\n--out\n--source\n--toggle\n"},
        {{"pelicap", "record", "--source", ""}, "both\nmic\nplayback\n"},
        {{"pelicap", "export", "--format", "m"}, "m4a\nmp2\nmp3\n"},
        {{"pelicap", "recover", "--out", ""}, "songs\n"},
        {{"pelicap", "export", "--rate", "8000", "no"}, "notes.txt\n"},
        {{"pelicap", "status", "--"}, "--help\n"},
    };
    for (const Case& c : cases) {
        // bash -c takes "complete" as $0, the completion file as $1 and the folder as $2; the
        // script shifts those off, puts COMP_CWORD on the last word, calls the completion function
        // with command, current and previous word, and prints COMPREPLY sorted.
        std::vector<std::string> argv = {
            Tool("bash"),
            "-c",
            script,
            "complete",
            Installed("/usr/share/bash-completion/completions/pelicap"),
            folder};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const ProcessResult run = RunProcess(argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.offered) << c.words[1] << " ... '" << c.words.back() << "'";
    }
}

TEST_F(Package, ExtractedProgramRunsAndRecords) {
    Extract();
    TempDir home;
    // HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point into a temporary folder; only the runtime
    // folder is created beforehand.
    const std::map<std::string, std::string> env = {{"HOME", home.File("home")},
                                                    {"XDG_DATA_HOME", home.File("data")},
                                                    {"XDG_RUNTIME_DIR", home.File("run")}};
    fs::create_directories(home.File("run"));
    const std::string pelicap = Installed("/usr/bin/pelicap");

    const ProcessResult version = RunProcess({pelicap, "--version"}, env);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "Pelicap 3.4.6\n");

    const ProcessResult info = RunProcess({pelicap, "info"}, env);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // info must report the data folder under XDG_DATA_HOME.
    EXPECT_NE(info.out.find("data folder: " + home.File("data") + "/Pelicap/"), std::string::npos)
        << info.out;

    const ProcessResult record = RunProcess({pelicap, "record", "--source", "mic", "--format",
                                             "wav", "--duration", "2", "--out", home.File("out")},
                                            env, 60);
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const std::vector<std::string> lines = Lines(record.out);
    ASSERT_FALSE(lines.empty());
    // The last line of output is taken as the recorded file's path, which must lie inside the out
    // folder.
    const std::string file = lines.back();
    EXPECT_EQ(file.rfind(home.File("out") + "/", 0), 0u) << file;
    // The WAV's length from its header: two seconds, give or take the start and the stop.
    std::ifstream wav(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    // A canonical WAV header is 44 bytes, so anything not longer holds no samples.
    ASSERT_GT(bytes.size(), 44u);
    // u32 reads the little-endian 32-bit values a WAV header uses.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    // In a canonical header the byte rate sits at offset 28: 12 bytes of RIFF header, 8 of fmt
    // chunk header, then 2 each for format and channels and 4 for the sample rate.
    const std::uint32_t byteRate = u32(28);
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_GT(byteRate, 0u);
    // The data chunk is found by searching, so other chunks may come before it, and its size
    // follows the four-letter id; for example 176400 data bytes at 88200 bytes a second give 2.0
    // seconds.
    const double seconds = double(u32(data + 4)) / byteRate;
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 3.0);
}
