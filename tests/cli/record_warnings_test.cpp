// pelicap record's warnings while recording (PulseRecordWarnings*, on the private PulseAudio
// server): a microphone that hears nothing is told on standard error once, while the recording
// goes on and is exported.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "decoded_audio.h"
#include "export_helpers.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kNoSoundLine = "pelicap record: no sound:";

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A 440 Hz tone of `seconds` as a mono 48 kHz WAV file.
bool WriteTone(TempDir& dir, const std::string& wav, double seconds) {
    std::vector<std::int16_t> tone(static_cast<std::size_t>(48000 * seconds));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / 48000));
    const std::string pcm = dir.File("tone.pcm");
    return WritePcm(pcm, tone) && ExportPcm(pcm, wav, 48000, 1).result.success;
}

}  // namespace

// Nothing is played into the microphone's feed: after 5 s of digital silence the command says
// so. In Both mode too, while the computer plays: the computer's sound does not hide a silent
// microphone.
TEST(PulseRecordWarnings, ASilentMicrophoneIsToldOnceOnStandardError) {
    struct Case {
        const char* source;
        bool speakersPlay;
    };
    const Case cases[] = {{"mic", false}, {"both", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        const std::string wav = dir.File("tone.wav");
        ASSERT_TRUE(WriteTone(dir, wav, 8));
        std::thread player;
        if (c.speakersPlay)
            player = std::thread([&] {
                RunProcess({"/usr/bin/paplay", "-d", "speakers", wav}, {}, 30);
            });
        const ProcessResult run =
            RunProcess({BinFolder() + "/pelicap", "record", "--source", c.source, "--format", "wav",
                        "--out", dir.File("music"), "--duration", "6.5"},
                       {{"XDG_DATA_HOME", dir.File("data")},
                        {"HOME", dir.File("home")},
                        {"PELICAP_AUDIO_HOST", "pulse"}},  // on either server
                       60);
        if (player.joinable()) player.join();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Count(run.err, kNoSoundLine), 1u) << run.err;
        EXPECT_EQ(run.err.find("sound is coming again"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("clipping"), std::string::npos) << run.err;
        const DecodedAudio decoded = DecodeAudioFile(LastLine(run.out));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_GT(decoded.Frames(), 48000 * 5) << "the recording went on";
    }
}
