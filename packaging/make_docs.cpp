// make_docs: writes the manual page pelicap(1) or the bash completion of pelicap from the
// program's help table (src/cli/help_text.h), so that they say what `pelicap --help` says.
//
//   make_docs man VERSION DATE OUT      the manual page, in roff
//   make_docs bash-completion OUT       the completion script
//
// Runs at build time; exits 2 for wrong arguments and 1 when OUT cannot be written.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/help_text.h"

namespace {

int Write(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_docs: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "man" && argc == 5) return Write(argv[4], FormatManPage(argv[2], argv[3]));
    if (what == "bash-completion" && argc == 3) return Write(argv[2], FormatBashCompletion());
    std::fprintf(stderr, "usage: make_docs man VERSION DATE OUT | make_docs bash-completion OUT\n");
    return 2;
}
