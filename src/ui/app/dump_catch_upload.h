// CBLLDumpCatchUpload: the observer that sends a crash report to the log server.
//
// OnDumpCatch POSTs the form "exception=<crash text>&mcode=<machine id>&uid=<user id>&vform=
// <product code>" to log_url of service.ini. Every value is form-encoded, so a crash text
// holding '&' or '=' reaches a form reader whole. The request is bounded (kConnectTimeoutMs to
// connect, kTimeoutSec in all), so a dead server cannot hold the reporter. The server's reply
// is shown with the caption "提示", a failed transfer's reason with "错误" (ShowModuleMessage).
//
// Returns 1 when the server took the report (any 2xx answer), 0 when it stays for the next
// start: no log_url (nothing is sent; said on standard error), a failed transfer, or another
// status (its body is still shown).
//
// Threads: the crash reporter's user-interface thread (a box blocks it until closed).
#pragma once

#include <string>

#include "catchhelper/dump_catch_interface.h"
#include "settings/app_profile.h"

class CBLLDumpCatchUpload : public CDumpCatchObserverBase {
public:
    static constexpr int kConnectTimeoutMs = 8000;
    static constexpr int kTimeoutSec = 20;

    // The report names the machine and the product of `profile`.
    explicit CBLLDumpCatchUpload(const AppProfile& profile)
        : machineId_(profile.machineId), productCode_(profile.productCode) {}

    int OnDumpCatch(const char* crashText) override;
    ~CBLLDumpCatchUpload() override = default;

private:
    std::string machineId_;
    std::string productCode_;
};

// The form body: the four pairs in the order exception, mcode, uid, vform, values form-encoded.
std::string CrashReportForm(const std::string& crashText, const std::string& machineId,
                            const std::string& userId, const std::string& productCode);
