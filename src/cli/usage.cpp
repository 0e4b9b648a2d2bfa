#include <cstdio>

#include "cli/commands.h"

void PrintUsage(bool toStandardError) {
    std::FILE* out = toStandardError ? stderr : stdout;
    std::fputs(
        "usage: pelicap [--help | --version | COMMAND [ARGS]]\n"
        "  (no command)        open the recorder's window\n"
        "  toggle              start or stop recording in the window (F7/F8), opening the\n"
        "                      window when none runs\n"
        "  pause               pause or continue the window's recording (F9)\n"
        "  stop                stop the window's recording (F8)\n"
        "  status              print the window's state, elapsed seconds and last file\n"
        "  info                show the data folders and the saved settings\n"
        "  devices             list the capture devices and the programs playing now\n"
        "  record [--source mic|playback|both|app:NAME] [--format F] [--kbps N]\n"
        "         [--out DIR] [--duration SECONDS] [--toggle]\n"
        "                      record until Ctrl-C or the duration, then export (app:NAME:\n"
        "                      only that program's sound, on PipeWire); with --toggle,\n"
        "                      stop this user's running record instead, if any\n"
        "  recover [--list] [--format F] [--out DIR]\n"
        "                      export (or list) the recordings a crash or kill interrupted\n"
        "  export --rate R --channels C [--format F] [--kbps N] --out FILE INPUT.pcm\n"
        "                      export a raw 16-bit little-endian PCM file\n"
        "  check-update        ask the service for a newer version\n"
        "  snapshot NAME OUT.png\n"
        "                      render a window layout to a picture\n",
        out);
}
