#include "online/text_conversions.h"

namespace {

// Second-byte ranges by lead byte (Unicode table 3-7); continuation bytes after the second
// are always 0x80..0xBF.
struct LeadRule {
    unsigned char first, last;  // lead byte range
    int length;                 // bytes in the sequence
    unsigned char low, high;    // allowed second byte
};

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

std::string Checked(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : std::string();
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const LeadRule* rule = FindRule(lead);
        if (!rule || text.size() - i < static_cast<size_t>(rule->length)) return false;
        auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < rule->low || second > rule->high) return false;
        for (int k = 2; k < rule->length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += rule->length;
    }
    return true;
}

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

std::string ExceptionText(const std::exception& error) {
    return AnsiToWide(error.what());
}
