/*
 * Each conversion returns valid UTF-8 unchanged and turns anything else into an empty string. The
 * two-step conversions chain single steps, so invalid input stays empty.
 */
#include "online/text_conversions.h"

namespace {

std::string Checked(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : std::string();
}

}  // namespace

std::string Utf8ToWide(std::string_view text) {
    return Checked(text);
}
std::string WideToUtf8(std::string_view text) {
    return Checked(text);
}
std::string AnsiToWide(std::string_view text) {
    return Checked(text);
}
std::string WideToOem(std::string_view text) {
    return Checked(text);
}
std::string Utf8ToOem(std::string_view text) {
    return WideToOem(Utf8ToWide(text));
}
std::string AnsiToUtf8(std::string_view text) {
    return WideToUtf8(AnsiToWide(text));
}

// what() is taken as ANSI text, so a message that is not valid UTF-8 comes back empty.
std::string ExceptionText(const std::exception& error) {
    return AnsiToWide(error.what());
}
