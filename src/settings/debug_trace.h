// DebugTrace: printf-style diagnostics on standard error, only while PELICAP_TRACE=1.
//
// There is no log file. Never pass secrets (the signing key) to it.
// Threads: any; each call formats into a buffer of its own.
#pragma once

bool DebugTraceEnabled();

void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
