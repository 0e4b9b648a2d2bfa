// The stop request of `pelicap record --toggle` to this user's running `pelicap record`.
//
// A running `record` listens on "record.sock" beside "recording.lock" in the data folder, and
// only while it holds the recording lock: so whoever answers there is the recording that holds
// the lock, and a socket file found there by the next lock holder is a leftover that it
// replaces. No process id is ever looked up or signalled.
//
// The exchange: the client sends "stop"; the recording answers "stopping" at once, stops as
// SIGTERM would, stops listening, and when its export has ended writes "finished CODE PATH"
// (its own exit code, and the file it wrote, empty when none) and ends. Both sides check that
// the other belongs to this user (SO_PEERCRED); a client that says anything else, too much, or
// nothing for a second is dropped.
//
// Threads: the record command's main thread; nothing here waits except the client.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The recording's side, polled from its wait loop.
class RecordStopListener {
public:
    RecordStopListener() = default;
    ~RecordStopListener();
    RecordStopListener(const RecordStopListener&) = delete;
    RecordStopListener& operator=(const RecordStopListener&) = delete;

    // Listens on SocketPath(). Call only while holding the recording lock. False with `error`
    // when it cannot (the recording goes on; `record --toggle` then cannot reach it).
    bool Listen(std::string& error);
    // Accepts and reads what has arrived, without waiting. True once a client asked for the
    // stop (it has been told "stopping").
    bool StopAsked();
    // Takes no more clients and removes the socket file; before the lock is released, so the
    // file never names a later recording's socket.
    void StopListening();
    // Tells every client that asked for the stop how the recording ended, and lets them go.
    void Finish(int exitCode, const std::string& outputPath);

    static std::string SocketPath();

private:
    struct Client {
        int fd;
        long long deadlineMs;  // for its request
        std::string received;
    };
    void Accept();
    void Drop(std::size_t index);

    int listenFd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::vector<Client> pending_;  // connected, request not complete yet
    std::vector<int> waiting_;     // asked for the stop; told at Finish
    bool stopAsked_ = false;
};

struct RecordStopResult {
    bool found = false;  // a running recording took the request
    int exitCode = 1;    // its exit code, when found
    std::string outputPath;
    std::string error;  // why it could not be asked, or why it did not answer
};

// Asks this user's running `pelicap record` to stop and waits until it has ended. found is
// false, with no error, when none runs.
RecordStopResult StopRunningRecording();
