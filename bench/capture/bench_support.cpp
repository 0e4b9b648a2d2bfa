/*
 * Gives each benchmark a private data folder, child processes and CPU and wall clocks.
 * UsePrivateHome should run before any Spawn or Run, because children get this process's current
 * environment and so inherit the private HOME and XDG_DATA_HOME. Spawn only starts a child; Run,
 * Stop or the caller's own waitpid must reap it. CPU time comes from getrusage for this process
 * and its reaped children, and from /proc/PID/stat for any live process.
 */
#include "bench_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

std::string UsePrivateHome() {
    char pattern[] = "/tmp/pelicap-bench-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so on success pattern holds the created
    // path; on failure the process uses /tmp as its home.
    std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    return dir;
}

int Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // environ hands the child every variable set so far, including the ones set above and any
    // later setenv by the caller.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

int Run(const std::vector<std::string>& argv) {
    int pid = Spawn(argv);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1, the same as a spawn that failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds(bool children) {
    rusage usage{};
    // RUSAGE_CHILDREN counts only children that have ended and been waited for.
    getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in field 2 may hold spaces or parentheses, so the last ')' marks its end;
    // end + 2 skips it and the following space.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14) utime = std::atof(field.c_str());
        if (index == 15) stime = std::atof(field.c_str());
    }
    // The fields are clock ticks: 250 ticks at 100 per second give 2.5 s. An unreadable file has
    // no ')' and gives 0 above.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Stop(int pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    // Waiting reaps the child, so its CPU time then counts in CpuSeconds(true).
    waitpid(pid, nullptr, 0);
}
