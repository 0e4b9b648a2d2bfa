/*
 * Validates and escapes UTF-8 by looking up each lead byte in a table of allowed second-byte
 * ranges. Utf8SequenceLength is the single decoder: IsValidUtf8 and EscapeForTerminal both step
 * through the text by the lengths it returns. IsValidUtf8 fails on a 0, and EscapeForTerminal
 * treats a 0 as one bad byte.
 */
#include "settings/text_helpers.h"

#include <cstdio>

namespace {

// Second-byte ranges by lead byte (Unicode table 3-7); continuation bytes after the second
// are always 0x80..0xBF.
struct LeadRule {
    unsigned char first, last;  // lead byte range
    std::size_t length;         // bytes in the sequence
    unsigned char low, high;    // allowed second byte
};

// E0 must be followed by A0..BF, which rules out overlong three-byte forms, and ED by 80..9F,
// which rules out surrogates; F4 with 80..8F stops at U+10FFFF. C0, C1 and F5..FF have no rule.
constexpr LeadRule kLeadRules[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

const LeadRule* FindRule(unsigned char lead) {
    for (const LeadRule& rule : kLeadRules)
        if (lead >= rule.first && lead <= rule.last) return &rule;
    return nullptr;
}

void AppendHex(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    const LeadRule* rule = FindRule(lead);
    // The whole sequence must fit before any byte past the lead is read, so a sequence cut off at
    // the end returns 0.
    if (!rule || text.size() - at < rule->length) return 0;
    auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < rule->low || second > rule->high) return 0;
    for (std::size_t k = 2; k < rule->length; ++k) {
        auto next = static_cast<unsigned char>(text[at + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return rule->length;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            AppendHex(out, "\\x%02x", byte);  // not part of well-formed UTF-8
            ++i;
            continue;
        }
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: C1 controls; U+009B alone starts a sequence on many terminals.
            AppendHex(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(out, "\\x%02x", byte);
        } else {
            // Printable ASCII and every valid multibyte sequence other than the C1 controls are
            // copied whole.
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string AsciiLowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsWebAddress(std::string_view address) {
    for (const std::string_view scheme :
         {std::string_view("http://"), std::string_view("https://")})
        if (address.size() > scheme.size() &&
            AsciiLowercase(std::string(address.substr(0, scheme.size()))) == scheme)
            return true;
    return false;
}
