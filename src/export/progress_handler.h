// IProgressHandler: how an encoder reports its progress to whoever runs the export.
//
// Counts are bytes of the input recording, 64-bit so that long recordings give meaningful
// percentages. No encoder calls OnReadProgress; every encoder calls OnWriteProgress while it
// encodes and once more with done == total at the end.
//
// Threads: called on the export worker thread; implementations hand the value on to their own
// thread (posting) and never block.
#pragma once

#include <cstdint>
#include <string>

class IProgressHandler {
public:
    virtual ~IProgressHandler() = default;
    virtual bool OnReadProgress(const std::string& name, std::int64_t done, std::int64_t total) = 0;
    virtual bool OnWriteProgress(const std::string& name, std::int64_t done,
                                 std::int64_t total) = 0;
};

// The percent shown while encoding: 29 + trunc(70 × done / total), computed in the same
// single-precision steps as the window always has (so 29..99). total must be above 0.
int WritePercent(std::int64_t done, std::int64_t total);
