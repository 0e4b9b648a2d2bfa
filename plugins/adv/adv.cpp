// libadv.so: the advertising manager (advertise_interface.h). A click on an advertisement opens
// its address in the desktop's browser through xdg-open, started directly (no shell sees the
// address), and only when the address is http or https with a host: the page is remote, and any
// other scheme could start a local program. The outcome goes back as "opened" or "refused".
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "adv/advertise_interface.h"

extern char** environ;

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// http:// or https://, a host, and no spaces or control characters anywhere.
bool IsOpenableAddress(std::string_view address) {
    if (address.empty() || address.size() > 8192) return false;
    if (std::any_of(address.begin(), address.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        }))
        return false;
    std::string_view rest;
    if (StartsWithNoCase(address, "http://"))
        rest = address.substr(7);
    else if (StartsWithNoCase(address, "https://"))
        rest = address.substr(8);
    else
        return false;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return !host.empty() && host != "[]";
}

// Starts xdg-open for `address` and reaps it in the background; false when it cannot start.
bool StartOpener(const std::string& address) {
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                                environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

class AdvertiseMgr final : public IBLLAdvertiseMgr {
public:
    void handleClick(const char* address, const char* detail1, const char* detail2) override {
        (void)detail1;
        (void)detail2;
        const std::string target = address ? address : "";
        const bool opened = IsOpenableAddress(target) && StartOpener(target);
        Report(opened ? "opened" : "refused");
    }

    void registerCallback(IBLLAdvertiseMgrInterface* callback) override {
        const std::lock_guard lock(mutex_);
        callback_ = callback;
    }

    void setUser(const char* user) override {
        const std::lock_guard lock(mutex_);
        user_ = user ? user : "";
    }

private:
    void Report(const char* status) {
        IBLLAdvertiseMgrInterface* callback = nullptr;
        {
            const std::lock_guard lock(mutex_);
            callback = callback_;
        }
        if (callback) callback->OnAdStatus(status);
    }

    std::mutex mutex_;
    IBLLAdvertiseMgrInterface* callback_ = nullptr;
    std::string user_;
};

// One manager for the process, shared by every user of the library (two windows of one
// process each load it): each get is paired with a release, and the last release ends it.
AdvertiseMgr* gManager = nullptr;
int gUsers = 0;

}  // namespace

IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL() {
    if (!gManager) gManager = new AdvertiseMgr();
    ++gUsers;
    return gManager;
}

void releaseBLLAdvertiseMgrDLL() {
    if (gUsers > 0 && --gUsers > 0) return;
    delete gManager;
    gManager = nullptr;
}
