// The small text helpers: escaping outside text for a terminal, web addresses, lower-casing.
#include <gtest/gtest.h>

#include <string>

#include "settings/text_helpers.h"

namespace {

// Expected outputs are raw strings, so their backslashes are literal characters rather than
// escapes.
TEST(EscapeForTerminal, EscapesControlsAndBrokenBytesAndKeepsOtherText) {
    struct Case {
        std::string text, printed;
    } cases[] = {
        {"", ""},
        {"plain 346, https://a.example/?x=1", "plain 346, https://a.example/?x=1"},
        {"修复预览 ½ €", "修复预览 ½ €"},
        {"\x1b[2J\x1b]0;t\x07", R"(\x1b[2J\x1b]0;t\x07)"},
        {"a\nb\r\tc", R"(a\nb\r\tc)"},
        {std::string("\x00\x01\x7f", 3), R"(\x00\x01\x7f)"},
        {"C:\\new", R"(C:\\new)"},  // a backslash cannot pose as an escape
        {"\xc2\x9b"
         "2J\xc2\x85",
         R"(\u009b2J\u0085)"},     // C1 controls
        {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is no control
        {"中\xff文", R"(中\xff文)"},
        {"\xe4\xb8", R"(\xe4\xb8)"},                  // a cut-off character
        {"\xc0\xaf", R"(\xc0\xaf)"},                  // overlong '/'
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},          // a surrogate
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.text), c.printed) << c.printed;
        // Whatever the input, the output must carry none of the raw newline, carriage return, ESC
        // or BEL bytes.
        EXPECT_EQ(EscapeForTerminal(c.text).find_first_of("\n\r\x1b\x07"), std::string::npos);
    }
}

}  // namespace

// The scheme is matched without regard to case, at least one character must follow it, and leading
// spaces are not skipped.
TEST(TextHelpers, WebAddressesAreHttpOrHttpsWithSomethingAfterTheScheme) {
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://example.com/", true},
        {"HTTP://example.com", true},
        {"hTtPs://x", true},
        {"https://", false},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

TEST(TextHelpers, LowercasingTouchesOnlyAsciiLetters) {
    EXPECT_EQ(AsciiLowercase("MP3.Wav-FLAC_09"), "mp3.wav-flac_09");
    // Only ASCII bytes change, so multibyte UTF-8 text passes through as it was.
    EXPECT_EQ(AsciiLowercase("录音ÄÖ"), "录音ÄÖ");
}
