/*
 * Talks to the running window with plain POSIX calls. AskWindow connects a non-blocking Unix
 * socket, checks that the peer is this user, sends one request line and gathers the reply until
 * its empty line, which Parse splits into a WindowAnswer. StartRecordingWindow spawns the program,
 * then repeatedly asks for status until the window reports recording or paused, or the deadline
 * passes. Fd closes each descriptor when its scope ends.
 */
#include "ui/app/window_control_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "settings/local_socket.h"
#include "ui/app/single_instance.h"
#include "ui/app/window_control_protocol.h"

extern char** environ;

namespace {

// Owns one descriptor; copying is deleted so it is never closed twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// ok stays false and lines empty; only link and message are set.
WindowAnswer Failed(std::string message) {
    WindowAnswer answer;
    answer.link = WindowAnswer::Link::Failed;
    answer.message = std::move(message);
    return answer;
}

// Splits a complete answer (through its empty last line) into its parts.
WindowAnswer Parse(const std::string& text) {
    WindowAnswer answer;
    answer.link = WindowAnswer::Link::Answered;
    std::size_t at = 0;
    bool first = true;
    for (;;) {
        // The caller passes text ending in "\n\n", so the empty line is reached before find runs
        // out of text.
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) break;
        // Example: "ok recording\nstate: recording\n\n" gives ok true, message "recording"
        // (substr(3) skips "ok "), and one entry in lines; a first line starting with neither "ok"
        // nor "no" makes the whole answer Failed.
        if (first) {
            answer.ok = line.rfind("ok", 0) == 0;
            if (!answer.ok && line.rfind("no", 0) != 0) return Failed("unexpected answer: " + line);
            answer.message = line.size() > 3 ? line.substr(3) : std::string();
            first = false;
        } else {
            answer.lines.push_back(line);
        }
    }
    return answer;
}

}  // namespace

// Example: name "state" and line "state: paused" pass the length, prefix and colon checks, and the
// space after the colon is skipped, giving "paused"; "state:" alone is too short and is passed
// over. The first matching line wins.
std::string WindowAnswer::Value(std::string_view name) const {
    for (const std::string& line : lines)
        if (line.size() > name.size() + 1 && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ':')
            return line.substr(name.size() + (line[name.size() + 1] == ' ' ? 2 : 1));
    return {};
}

// A default SingleInstance is built only for its folder choice, so the client computes the same
// path the window listens on; no lock is taken.
std::string WindowSocketPath() {
    return QFile::encodeName(SingleInstance().SocketPath()).toStdString();
}

WindowAnswer AskWindow(std::string_view request, int timeoutMs, const std::string& socketPath) {
    // One deadline covers connecting, sending and reading, so timeoutMs bounds the whole exchange.
    const long long deadline = MonotonicMs() + timeoutMs;
    sockaddr_un address{};
    // The window could not listen on a longer path either.
    if (!LocalSocketAddress(socketPath, address)) return WindowAnswer{};

    // Non-blocking, so connect and recv return at once and all waiting goes through the deadline.
    const Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return Failed(std::string("cannot make a socket: ") + strerror(errno));
    // A full backlog (EAGAIN) means a busy window, not a missing one: try again until the end.
    while (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
           0) {
        // No socket file, or a file nobody listens on: the default answer, NoWindow.
        if (errno == ENOENT || errno == ECONNREFUSED) return WindowAnswer{};
        if (errno != EAGAIN && errno != EINTR)
            return Failed("cannot connect to " + socketPath + ": " + strerror(errno));
        if (MonotonicMs() >= deadline) return Failed("the window accepts no connection");
        // 20 ms between connection attempts.
        usleep(20'000);
    }
    // The request goes out only after this check passes.
    if (!PeerIsThisUser(socket.get()))
        return Failed(socketPath + " does not belong to this user's window");

    if (!SendAll(socket.get(), std::string(request) + '\n', deadline))
        return Failed("the window takes no request");

    std::string text;
    char buffer[4096];
    for (;;) {
        // Complete at the empty line; the first line is never empty.
        if (const std::size_t end = text.find("\n\n"); end != std::string::npos)
            return Parse(text.substr(0, end + 2));
        // Checked before each recv, so the text grows at most one buffer (4096 bytes) past the
        // limit.
        if (text.size() > window_control::kMaxAnswer) return Failed("the answer is too long");
        // EAGAIN here means no data yet: the last branch waits on poll until the deadline.
        const ssize_t got = recv(socket.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return Failed("the window closed the connection without an answer");
        } else if (errno != EAGAIN && errno != EINTR) {
            return Failed(std::string("cannot read the answer: ") + strerror(errno));
        } else if (!WaitForSocket(socket.get(), POLLIN, deadline)) {
            return Failed("the window did not answer in time");
        }
    }
}

bool StartRecordingWindow(const std::string& program, int timeoutMs, std::string& error) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a closed terminal or Ctrl-C there must not end the window.
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, so the child does not inherit signals blocked in this command.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    std::string option = "--start-recording";
    std::string path = program;
    // Copies, because argv needs non-const char pointers.
    char* argv[] = {path.data(), option.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    const int spawned = posix_spawn(&pid, path.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        error = "cannot start " + program + ": " + strerror(spawned);
        return false;
    }

    const long long deadline = MonotonicMs() + timeoutMs;
    // Once the child has been reaped, waitpid is not called again; status queries go on for the
    // window it handed over to.
    bool ended = false;
    for (;;) {
        int exitStatus = 0;
        // WNOHANG: a child still running (the window itself) leaves this at zero and the loop goes
        // on.
        if (!ended && waitpid(pid, &exitStatus, WNOHANG) == pid) {
            ended = true;
            // 0: it found another window and handed over to it; that one is asked below.
            if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0) {
                error = "the window could not start (run pelicap to see why)";
                return false;
            }
        }
        // Each query has its own 2000 ms limit, so the loop can pass timeoutMs by about 2.2 s,
        // that query plus one 200 ms pause.
        const WindowAnswer answer = AskWindow(window_control::kStatus, 2000);
        if (answer.link == WindowAnswer::Link::Answered) {
            const std::string state = answer.Value("state");
            if (state == "recording" || state == "paused") return true;
        }
        // The error depends on the last query: an answering window that is not recording, or no
        // answer at all.
        if (MonotonicMs() >= deadline) {
            error = answer.link == WindowAnswer::Link::Answered
                        ? "the window is open but did not start recording (it may be asking "
                          "something; see the window)"
                        : "the window did not come up in time";
            return false;
        }
        usleep(200'000);
    }
}
