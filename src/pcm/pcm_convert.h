// ConvertPcmFile: converts a headerless PCM file into another rate, channel count or sample
// format through libswresample, ten seconds of source at a time.
//
// Sample formats are the media library's numbers (0 unsigned 8-bit, 1 signed 16-bit, 2 signed
// 32-bit, 3 float, 4 double; 5 and above their planar variants). Both files hold interleaved
// samples whatever the number says: a planar target is written interleaved.
//
// Threads: any; touches only the two files it is given.
#pragma once

#include <string>

// True when the whole source was converted and written. False, with `error` set when given,
// for bad parameters, a source or target that cannot be opened, or a failed write (the target
// then holds what was written so far). A trailing partial source frame is dropped; the
// resampler is flushed at the end, so a rate change loses no samples.
bool ConvertPcmFile(const std::string& sourcePath, int sourceChannels, int sourceFormat,
                    const std::string& targetPath, int targetRate, int targetChannels,
                    int targetFormat, int sourceRate, std::string* error = nullptr);
