/*
 * Form-encodes text and joins map entries into a query; std::map iteration supplies the sorted key
 * order.
 */
#include "online/query_encoding.h"

#include <cstring>

std::string FormEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            out.push_back('+');
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                   (byte >= '0' && byte <= '9') || (byte != 0 && std::strchr("*-._", byte))) {
            out.push_back(c);
        } else {
            // Example: '/' (0x2F) becomes "%2F", so "a b/c" encodes as "a+b%2Fc".
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string BuildQuery(const std::map<std::string, std::string>& pairs, bool encode) {
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += '&';
        query += encode ? FormEncode(key) : key;
        query += '=';
        query += encode ? FormEncode(value) : value;
    }
    return query;
}
