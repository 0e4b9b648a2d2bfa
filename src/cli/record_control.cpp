/*
 * Lets a second process stop a running recording over a Unix stream socket in the data folder. The
 * recording polls RecordStopListener: Listen binds the socket and remembers its device and inode,
 * each StopAsked accepts and reads without blocking, StopListening unlinks only that file, and
 * Finish answers every client moved to waiting_. StopRunningRecording connects, sends the request
 * and blocks until the recording closes the connection, then parses the exit code and path.
 */
#include "cli/record_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings/data_folders.h"
#include "settings/local_socket.h"

namespace {

// Matched byte for byte, newline included: a request is complete only once all five bytes have
// arrived.
constexpr char kStopRequest[] = "stop\n";
constexpr char kStoppingAnswer[] = "stopping\n";
constexpr char kFinishedAnswer[] = "finished ";
constexpr int kRequestTimeoutMs = 1000;
// Serves both as the listen backlog and as the cap on connections whose request is still
// incomplete.
constexpr std::size_t kMaxClients = 8;
constexpr std::size_t kMaxFinishedAnswer = 64 * 1024;

// Answers are short; a client that reads nothing for a second loses its answer.
void SendAnswer(int fd, std::string_view text) {
    SendAll(fd, text, MonotonicMs() + 1000);
}

}  // namespace

std::string RecordStopListener::SocketPath() {
    return DataFolderPath() + "record.sock";
}

RecordStopListener::~RecordStopListener() {
    StopListening();
    for (const Client& client : pending_) close(client.fd);
    // A client that never got Finish's answer sees the stream end, which the client side reports
    // as ended without saying how.
    for (int fd : waiting_) close(fd);
}

bool RecordStopListener::Listen(std::string& error) {
    const std::string path = SocketPath();
    sockaddr_un address{};
    if (!LocalSocketAddress(path, address)) {
        error = "the path " + path + " is too long for a socket";
        return false;
    }
    // Holding the recording lock, a socket here is a leftover of a recording that crashed.
    // Anything else is not ours to remove.
    struct stat old {};
    // lstat, not stat: a symlink at the path is not followed and fails the socket check.
    if (lstat(path.c_str(), &old) == 0) {
        if (!S_ISSOCK(old.st_mode)) {
            error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    // The data folder is the user's own (0700); the socket is made private as well.
    const mode_t mask = umask(0077);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Saved at once, because the calls that follow may overwrite errno before the message is
    // built.
    const int bindError = errno;
    umask(mask);
    struct stat made {};
    if (!bound || listen(fd, static_cast<int>(kMaxClients)) != 0 ||
        lstat(path.c_str(), &made) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(bound ? errno : bindError);
        close(fd);
        return false;
    }
    listenFd_ = fd;
    // Device and inode identify this exact file, so StopListening leaves alone a socket that
    // another recording later put at the same path.
    device_ = made.st_dev;
    inode_ = made.st_ino;
    return true;
}

void RecordStopListener::Accept() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listening socket is non-blocking: an empty queue ends the loop with EAGAIN, and so
        // does any other error.
        if (fd < 0) return;
        // Peers of another user, and connections beyond eight pending ones, are closed at once.
        if (!PeerIsThisUser(fd) || pending_.size() >= kMaxClients) {
            close(fd);
            continue;
        }
        pending_.push_back({fd, MonotonicMs() + kRequestTimeoutMs, {}});
    }
}

void RecordStopListener::Drop(std::size_t index) {
    close(pending_[index].fd);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool RecordStopListener::StopAsked() {
    // After StopListening the descriptor is -1 and pending_ is empty, so later calls only return
    // the latched flag.
    if (listenFd_ >= 0) Accept();
    const long long now = MonotonicMs();
    for (std::size_t i = 0; i < pending_.size();) {
        Client& client = pending_[i];
        char buffer[sizeof kStopRequest];
        // Asks only for the bytes that would complete the request, so anything sent after it is
        // never read; with "st" received, room is 3.
        const std::size_t room = sizeof kStopRequest - 1 - client.received.size();
        const ssize_t got = recv(client.fd, buffer, room, 0);
        if (got > 0) client.received.append(buffer, static_cast<std::size_t>(got));
        if (client.received == kStopRequest) {
            SendAnswer(client.fd, kStoppingAnswer);
            waiting_.push_back(client.fd);
            // Erased without closing: the descriptor now belongs to waiting_ until Finish or the
            // destructor.
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            stopAsked_ = true;
            continue;
        }
        const bool wrong =
            std::string_view(kStopRequest).substr(0, client.received.size()) != client.received;
        // A return of 0 means the peer closed; EAGAIN only means nothing has arrived yet.
        const bool gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
        if (wrong || gone || now > client.deadlineMs) {
            Drop(i);
            continue;
        }
        ++i;
    }
    return stopAsked_;
}

void RecordStopListener::StopListening() {
    if (listenFd_ < 0) return;
    close(listenFd_);
    listenFd_ = -1;
    // Only the file this listener made: never another recording's.
    const std::string path = SocketPath();
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
        unlink(path.c_str());
    for (const Client& client : pending_) close(client.fd);
    pending_.clear();
}

void RecordStopListener::Finish(int exitCode, const std::string& outputPath) {
    StopListening();
    // No newline ends it; the client reads until the close below. Exit code 0 and path /a/b.mp3
    // give "finished 0 /a/b.mp3".
    const std::string answer = kFinishedAnswer + std::to_string(exitCode) + ' ' + outputPath;
    for (int fd : waiting_) {
        SendAnswer(fd, answer);
        close(fd);
    }
    waiting_.clear();
}

RecordStopResult StopRunningRecording() {
    RecordStopResult result;
    const std::string path = RecordStopListener::SocketPath();
    sockaddr_un address{};
    if (!LocalSocketAddress(path, address)) return result;  // nobody could listen there
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.error = std::string("cannot make a socket: ") + std::strerror(errno);
        return result;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        // No file, or a leftover nobody listens on: no recording runs.
        if (error != ENOENT && error != ECONNREFUSED)
            result.error = "cannot reach the running recording: " + std::string(strerror(error));
        return result;
    }
    if (!PeerIsThisUser(fd)) {
        close(fd);
        result.error = path + " does not belong to this user";
        return result;
    }
    SendAnswer(fd, kStopRequest);

    // "stopping" comes at once (within the recording's look interval); the rest when its
    // export has ended, however long that takes.
    std::string text;
    char buffer[4096];
    bool stopping = false;
    for (;;) {
        // Once nine bytes are in, they must be the stopping answer or the loop ends with the
        // request untaken; they are erased so text then starts at the final answer.
        if (!stopping && text.size() >= sizeof kStoppingAnswer - 1) {
            if (text.compare(0, sizeof kStoppingAnswer - 1, kStoppingAnswer) != 0) break;
            stopping = true;
            result.found = true;
            text.erase(0, sizeof kStoppingAnswer - 1);
        }
        pollfd entry{fd, POLLIN, 0};
        // Five seconds for the stopping answer, then no limit while the export runs.
        const int ready = poll(&entry, 1, stopping ? -1 : 5000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the end: the recording has ended
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxFinishedAnswer) break;
    }
    close(fd);
    if (!stopping) {
        result.error = "the running recording did not take the request (it may be ending)";
        return result;
    }
    const std::size_t prefix = sizeof kFinishedAnswer - 1;
    if (text.compare(0, prefix, kFinishedAnswer) != 0) {
        result.error = "the recording ended without saying how";
        return result;
    }
    char* end = nullptr;
    // With "finished 3 /x.wav", code is 3 and end points at the space, so the path is "/x.wav";
    // "finished 0 " gives an empty path.
    const long code = std::strtol(text.c_str() + prefix, &end, 10);
    // No digits, or no space right after them, means the answer is malformed.
    if (end == text.c_str() + prefix || *end != ' ') {
        result.error = "the recording ended without saying how";
        return result;
    }
    result.exitCode = static_cast<int>(code);
    result.outputPath = std::string(end + 1);
    return result;
}
