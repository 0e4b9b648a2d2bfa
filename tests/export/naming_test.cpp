// Output naming: MakeUniquePath, the path helpers, QueryFileSize, the output folder rule, the
// base name, the quality and the encoding percent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "export/output_path.h"
#include "export/path_helpers.h"
#include "export/progress_handler.h"
#include "export/unique_path.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// With the suffix, the name itself is tried first, then "_convert" before the extension, then
// "_convert(0)", "(1)" and so on; without it, "(0)", "(1)" follow the stem. The free name is
// created as an empty file.
TEST(MakeUniquePath, TriesTheDocumentedNamesAndCreatesTheFreeOneEmpty) {
    struct Case {
        std::vector<std::string> existing;
        std::string path;
        bool suffix;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "qvtmp.wav", true, "qvtmp.wav"},
        {{"qvtmp.wav"}, "qvtmp.wav", true, "qvtmp_convert.wav"},
        {{"qvtmp.wav", "qvtmp_convert.wav"}, "qvtmp.wav", true, "qvtmp_convert(0).wav"},
        {{"qvtmp.wav", "qvtmp_convert.wav", "qvtmp_convert(0).wav"},
         "qvtmp.wav",
         true,
         "qvtmp_convert(1).wav"},
        {{"a.mp3"}, "a.mp3", false, "a(0).mp3"},
        {{"a.mp3", "a(0).mp3"}, "a.mp3", false, "a(1).mp3"},
        // A folder of that name counts as taken too.
        {{"dir.wav/"}, "dir.wav", true, "dir_convert.wav"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.existing) {
            // A trailing slash in a case marks a folder to create instead of a file.
            if (name.back() == '/')
                fs::create_directory(dir.File(name));
            else
                WriteFileText(dir.File(name), "keep");
        }
        const std::string result = MakeUniquePath(dir.File(c.path), c.suffix);
        EXPECT_EQ(result, dir.File(c.expected)) << c.expected;
        // The returned name must already exist as an empty regular file, which reserves it before
        // any export writes there.
        EXPECT_TRUE(fs::is_regular_file(result));
        EXPECT_EQ(fs::file_size(result), 0u);
        // Files already present must keep their content: choosing a name never writes into them.
        for (const std::string& name : c.existing)
            if (name.back() != '/') {
                EXPECT_EQ(ReadFileText(dir.File(name)), "keep");
            }
    }
}

// Four threads call with the same path 25 times each; all 100 returned names must differ and none
// be empty, so no two callers get the same name.
TEST(MakeUniquePath, ConcurrentCallersNeverShareAName) {
    TempDir dir;
    std::vector<std::string> names[4];
    std::vector<std::thread> threads;
    for (auto& list : names)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) list.push_back(MakeUniquePath(dir.File("q.wav"), true));
        });
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& list : names) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), 100u);
    EXPECT_FALSE(distinct.count(""));
}

// A path in a folder that does not exist gives the empty text rather than a name.
TEST(MakeUniquePath, MissingFolderGivesTheEmptyText) {
    TempDir dir;
    EXPECT_EQ(MakeUniquePath(dir.File("missing/qvtmp.wav"), true), "");
}

TEST(QueryFileSize, SixtyFourBitSizesAndMissingFiles) {
    TempDir dir;
    EXPECT_EQ(QueryFileSize(dir.File("missing.pcm")), -1);
    // A sparse file past 4 GiB: the size must not wrap at 32 bits.
    const std::string big = dir.File("big.pcm");
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 5 GiB + 3 is 5368709123 bytes; cut to 32 bits it would read as 1073741827.
    const std::int64_t size = (std::int64_t{5} << 30) + 3;
    // ftruncate sets the size without writing data, so the test needs no 5 GiB of disk.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_EQ(QueryFileSize(big), size);
}

TEST(PathHelpers, SplitSlashSeparatedPaths) {
    struct Case {
        std::string path, directory, stem, extension;
    };
    // The directory keeps its trailing slash, the stem ends at the last dot after the last slash,
    // a dot in a folder name is no extension, and the extension keeps its case.
    const Case cases[] = {
        {"/rec/pelicap_x.mp3", "/rec/", "pelicap_x", "mp3"},
        {"/rec/a.b.flac", "/rec/", "a.b", "flac"},
        {"/rec.d/name", "/rec.d/", "name", ""},
        {"name.WAV", "", "name", "WAV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(StemOf(c.path), c.stem) << c.path;
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
    }
    // Valid UTF-8 with non-ASCII characters passes through unchanged.
    EXPECT_EQ(ToUtf8("/音乐/a.mp3"), "/音乐/a.mp3");
    // The empty text signals a conversion failure.
    EXPECT_EQ(ToOemCodePage("/a\xff.mp3"), "");  // invalid UTF-8
    EXPECT_EQ(ToUtf8("\xed\xa0\x80"), "");       // an encoded surrogate
}

TEST(OutputPath, ExportFolderRule) {
    const std::string sub = kExportSubfolder;
    struct Case {
        std::string route, folder;
    };
    // Repeated and trailing slashes are collapsed before kExportSubfolder is appended; a route
    // that already is, or lies inside, that subfolder is used as it stands.
    const Case cases[] = {
        {"/home/ann/Music", "/home/ann/Music/" + sub},
        {"/home/ann/Music/", "/home/ann/Music/" + sub},
        {"/home//ann///Music", "/home/ann/Music/" + sub},
        {"/data/" + sub, "/data/" + sub},
        {"/data/" + sub + "/2024", "/data/" + sub + "/2024"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportFolderFor(c.route), c.folder) << c.route;
}

// The missing parents "a" and "b" are created too, and a second call on a folder that exists still
// succeeds.
TEST(OutputPath, FolderIsCreatedWithItsParentsOrReported) {
    TempDir dir;
    std::string error;
    const std::string folder = ExportFolderFor(dir.File("a/b"));
    EXPECT_TRUE(EnsureExportFolder(folder, error)) << error;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(EnsureExportFolder(folder, error));  // already there

    WriteFileText(dir.File("file"), "x");
    // Here the parent is a regular file, so creation must fail and say so in the error text.
    EXPECT_FALSE(EnsureExportFolder(ExportFolderFor(dir.File("file")), error));
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

TEST(OutputPath, BaseNameQualityAndPercent) {
    // TZ is saved and restored afterwards so later tests do not run in UTC.
    const char* oldTz = std::getenv("TZ");
    setenv("TZ", "UTC", 1);
    // tzset makes the C library read TZ again; without it the change may not affect the local time
    // conversion.
    tzset();
    // Under UTC the seconds count formats as year, month, day, hour, minute and second joined by
    // hyphens after the prefix.
    EXPECT_EQ(RecordingBaseName(1709370303), "pelicap_2024-03-02-09-05-03");
    if (oldTz)
        setenv("TZ", oldTz, 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(OutputPathFor("/r/", "pelicap_x", "ogg"), "/r/pelicap_x.ogg");
    // Index to kbps; indices past the end clamp to 512 and negative ones to 64.
    EXPECT_EQ(QualityKbps(0), 64);
    EXPECT_EQ(QualityKbps(1), 128);
    EXPECT_EQ(QualityKbps(2), 192);
    EXPECT_EQ(QualityKbps(4), 320);
    EXPECT_EQ(QualityKbps(7), 512);  // index 7: level 8, the last entry of the longest list
    // The int32 extremes must clamp without any arithmetic on them going out of range.
    for (std::int32_t wild : {8, 2147483647, -1, -2147483647 - 1})  // never overflows
        EXPECT_EQ(QualityKbps(wild), wild < 0 ? 64 : 512) << wild;

    // Written bytes map onto 29..99: 29 plus 70 times the written share, so 500 of 1000 gives 29 +
    // 35 = 64.
    EXPECT_EQ(WritePercent(0, 1000), 29);
    EXPECT_EQ(WritePercent(500, 1000), 64);
    EXPECT_EQ(WritePercent(1000, 1000), 99);
    // 64-bit counts past 2 GiB still give a meaningful percent.
    EXPECT_EQ(WritePercent(std::int64_t{3} << 30, std::int64_t{6} << 30), 64);
}
