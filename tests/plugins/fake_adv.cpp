// A stand-in advertising library that notes every call it gets, one line each, in the file
// named by $FAKE_ADV_LOG, and answers each click with the status "noted".
#include <cstdio>
#include <cstdlib>

#include "adv/advertise_interface.h"

namespace {

void Note(const char* kind, const char* a, const char* b = "", const char* c = "") {
    const char* path = std::getenv("FAKE_ADV_LOG");
    if (!path) return;
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s|%s|%s|%s\n", kind, a, b, c);
        std::fclose(log);
    }
}

class NotingManager final : public IBLLAdvertiseMgr {
public:
    void handleClick(const char* address, const char* detail1, const char* detail2) override {
        Note("click", address, detail1, detail2);
        if (callback_) callback_->OnAdStatus("noted");
    }
    void registerCallback(IBLLAdvertiseMgrInterface* callback) override { callback_ = callback; }
    void setUser(const char* user) override { Note("user", user); }

private:
    IBLLAdvertiseMgrInterface* callback_ = nullptr;
};

NotingManager gManager;

}  // namespace

IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL() { return &gManager; }
void releaseBLLAdvertiseMgrDLL() {}
