// SpawnProgram: starts a program without a shell, so no text in its arguments is interpreted.
//
// The child gets our environment and standard streams but none of our other descriptors (the
// single-instance lock among them). The caller decides whether to reap it.
//
// Threads: any.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// argv[0] is the program: a path, or with `searchPath` a name looked up in $PATH. The child's
// process id, or -1 when it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, bool searchPath);
