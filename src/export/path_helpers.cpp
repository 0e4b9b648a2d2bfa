/*
 * Splits '/'-separated paths into directory, stem and extension, and passes text on only when it
 * is valid UTF-8. DirectoryOf keeps the trailing '/', so callers append a name without adding a
 * separator.
 */
#include "export/path_helpers.h"
#include "settings/text_helpers.h"

#include <cstddef>

namespace {

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& path) {
    std::string name = NameOf(path);
    // The name is cut out first, so a dot in a folder is ignored: "a.d/b.tar.gz" gives the stem
    // "b.tar".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) {
    const std::string name = NameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ToUtf8(const std::string& text) {
    return IsValidUtf8(text) ? text : std::string();
}

std::string ToOemCodePage(const std::string& text) {
    return ToUtf8(text);
}
