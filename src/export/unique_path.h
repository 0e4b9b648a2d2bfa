// MakeUniquePath and QueryFileSize: naming and sizing files for the encoders.
//
// Threads: any. MakeUniquePath serialises its callers with a process-wide mutex and creates
// the file exclusively, so neither two threads nor two processes receive the same name.
#pragma once

#include <cstdint>
#include <string>

// Finds a free name derived from `path` and creates it as an empty file. The names tried are
// path, then dir/stem + suffix + "." + ext, then dir/stem + suffix + "(0)." + ext, "(1)" and so
// on, where the suffix is "_convert" when addConvertSuffix is true. Returns the created path, or
// the empty text when no file could be created (folder missing, not writable, names exhausted).
std::string MakeUniquePath(const std::string& path, bool addConvertSuffix);

// The size of the file in bytes, or -1 when it cannot be opened for reading.
std::int64_t QueryFileSize(const std::string& path);
