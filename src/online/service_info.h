// CheckService: the start-up service check ("DoLoadInfo").
//
// Sends one signed GET to <base>Index/UserLogin/DoLoadInfo with the first-start indicator, the
// machine identifier, the product code, a fresh nonce and the signature, then applies the JSON
// reply to the application profile: the update-available flag (the server's version is
// greater, byte by byte, than ours), the update notes (items separated by ",") and the service
// values of "LoadUrl" (web, kfurl, qq, ad). Any failure - no service configured, no
// connection, a time-out, a reply past kServiceReplyLimit, a reply that is not JSON, "errno"
// other than "1000" - changes nothing and shows nothing. A transfer that failed part-way is
// never applied, even when the bytes that arrived happen to parse. The request is never
// repeated.
//
// Threads: the user-interface thread, once, before the main window exists; it blocks for at
// most about 10 seconds.
#pragma once

#include <cstddef>
#include <string>

#include "online/service_config.h"
#include "settings/app_profile.h"

// The largest reply the check takes; the service's answer is a few hundred bytes of JSON.
inline constexpr std::size_t kServiceReplyLimit = std::size_t{1} << 20;

struct ServiceCheckResult {
    bool sent = false;      // a request went out (the configuration has a base address)
    bool accepted = false;  // the reply parsed and its "errno" was "1000"
    std::string serverVersion;
    std::string transferError;  // why the transfer failed; empty when a whole reply arrived
    // The given profile with what the service said applied (as given when nothing was).
    AppProfile profile;
};

// The check for `profile` against `config`; `nonce` is used as it is (MakeNonce() gives a fresh
// one). Changes nothing outside its result.
ServiceCheckResult CheckService(const AppProfile& profile, const ServiceConfig& config,
                                const std::string& nonce);

// The address of the check, signature included (the signing key itself is not part of it).
std::string ServiceInfoAddress(const AppProfile& profile, const ServiceConfig& config,
                               const std::string& nonce);

// Applies a reply body to `profile`; `result` receives whether it was accepted and the
// server's version.
void ApplyServiceReply(const std::string& reply, AppProfile& profile, ServiceCheckResult& result);

// Applies the "LoadUrl" service values ("key:value" segments separated by ';').
void ApplyServiceValues(const std::string& loadUrl, AppProfile& profile);
