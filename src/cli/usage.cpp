#include <cstdio>

#include "cli/commands.h"

void PrintUsage(bool toStandardError) {
    std::FILE* out = toStandardError ? stderr : stdout;
    std::fputs(
        "usage: pelicap [--help | --version | COMMAND [ARGS]]\n"
        "  (no command)        open the recorder's window\n"
        "  info                show the data folders and the saved settings\n"
        "  devices             list the capture devices\n"
        "  record [--source mic|playback|both] [--format F] [--kbps N] [--out DIR]\n"
        "         [--duration SECONDS]\n"
        "                      record until Ctrl-C or the duration, then export\n"
        "  export --rate R --channels C [--format F] [--kbps N] --out FILE INPUT.pcm\n"
        "                      export a raw 16-bit little-endian PCM file\n"
        "  check-update        ask the service for a newer version\n"
        "  snapshot NAME OUT.png\n"
        "                      render a window layout to a picture\n",
        out);
}
