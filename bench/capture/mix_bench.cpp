// Mixing throughput: two 10-minute stereo 48 kHz files mixed by MixSideFiles and by `sox -m`.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "capture/mixing.h"

namespace {

// Writes raw interleaved 16-bit stereo with the same sample on both channels, one second (48,000
// frames, 192,000 bytes) per write; frames is rounded up to whole seconds, so 600 * 48000 gives
// exactly 600 writes.
bool WriteTone(const std::string& path, double frequency, std::size_t frames, int amplitude) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::vector<std::int16_t> block(2 * 48000);
    bool ok = true;
    for (std::size_t done = 0; done < frames && ok; done += 48000) {
        for (std::size_t i = 0; i < 48000; ++i)
            block[2 * i] = block[2 * i + 1] = static_cast<std::int16_t>(
                amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(done + i) / 48000));
        ok = std::fwrite(block.data(), 2, block.size(), file) == block.size();
    }
    // fclose flushes the buffered data, so its result counts as much as the writes'.
    return std::fclose(file) == 0 && ok;
}

// Mixes two 10-minute tones of `amplitude` with both contenders; false when one failed.
bool Compare(const std::string& dir, int amplitude, const char* what) {
    // Both Compare calls use the same names in dir, so the second one overwrites the first one's
    // inputs.
    const std::string mic = dir + "/mic.pcm", back = dir + "/back.pcm";
    if (!WriteTone(mic, 440, 600 * 48000, amplitude) ||
        !WriteTone(back, 1000, 600 * 48000, amplitude)) {
        std::fprintf(stderr, "cannot write the input files in %s\n", dir.c_str());
        return false;
    }
    // Warm the page cache for both contenders alike.
    Run({"sh", "-c", "cat '" + mic + "' '" + back + "' >/dev/null"});

    // Raw files carry no header, so sox needs these options before each input and before its
    // output.
    const std::vector<std::string> raw = {"-t",     "raw", "-r", "48000", "-e",
                                          "signed", "-b",  "16", "-c",    "2"};
    std::vector<std::string> sox = {"sox", "-m"};
    for (const std::string& input : {mic, back}) {
        sox.insert(sox.end(), raw.begin(), raw.end());
        sox.push_back(input);
    }
    sox.insert(sox.end(), raw.begin(), raw.end());
    sox.push_back(dir + "/sox.pcm");

    // Alternate the contenders over several rounds and compare medians, so that one round
    // disturbed by page-cache write-back or another process does not decide the ratio.
    constexpr int kRounds = 5;
    std::vector<double> oursTimes, peerTimes;
    for (int round = 0; round < kRounds; ++round) {
        // Each round of MixSideFiles starts without the previous round's output file.
        std::filesystem::remove(dir + "/info.pcm");
        double start = WallSeconds();
        std::string error;
        if (!MixSideFiles(mic, back, dir + "/info.pcm", {}, &error)) {
            std::fprintf(stderr, "mixing failed: %s\n", error.c_str());
            return false;
        }
        oursTimes.push_back(WallSeconds() - start);

        start = WallSeconds();
        int soxResult = Run(sox);
        peerTimes.push_back(WallSeconds() - start);
        if (soxResult != 0) {
            std::fprintf(stderr, "sox failed (%d)\n", soxResult);
            return false;
        }
    }
    // Takes a copy so the recorded times stay in round order; with 5 rounds, index 2 is the middle
    // value.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double ours = median(oursTimes), peer = median(peerTimes);
    std::printf(
        "mixing two 10-minute stereo files, %s (median of 5): pelicap %.3f s, sox -m %.3f s, "
        "speed-up %.1fx (goal >= 5x)\n",
        what, ours, peer, peer / ours);
    return true;
}

}  // namespace

int main() {
    std::string dir = UsePrivateHome();
    // The loud case runs only when the ordinary one succeeded; two 20000-amplitude tones reach
    // 40000 where their peaks meet, beyond int16's 32767.
    bool ok = Compare(dir, 8000, "ordinary levels") &&
              Compare(dir, 20000, "loud, clipping at every beat");
    // Runs on failure too, so the generated files never remain.
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
