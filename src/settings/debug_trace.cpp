/*
 * Writes printf-style diagnostics to standard error only while PELICAP_TRACE is set, and reads
 * that variable again on every call, so nothing about it is cached.
 */
#include "settings/debug_trace.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "settings/buffer_dynamic.h"

bool DebugTraceEnabled() {
    const char* value = std::getenv("PELICAP_TRACE");
    // Only the exact text "1" turns tracing on; values such as "true" or "01" leave it off.
    return value && std::strcmp(value, "1") == 0;
}

void DebugTrace(const char* format, ...) {
    if (!DebugTraceEnabled()) return;
    CBufferDynamic buffer;
    va_list args;
    va_start(args, format);
    buffer.FormatV(format, args);
    va_end(args);
    // One write per line so that lines from several threads do not interleave.
    std::string line = buffer.Text();
    line.push_back('\n');
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}
