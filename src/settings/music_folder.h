// The user's music folder: the default output folder when none is saved.
#pragma once

#include <string>

// The XDG music folder ($HOME/Music when none is configured), without a trailing '/'.
std::string DefaultMusicFolder();
