// AdvertisingUrl: the signed address of the advertising page that the main window's strip loads
// when the service check switched advertising on.
//
// Signed like the service check: MD5 (32 upper-case hex digits) of
// "&m_id=<machine>&nonce_str=<nonce>&version_information=<product>&key=<signing key>"; the
// address is <base>Index/advertising?m_id=<machine>&version_information=<product>
// &nonce_str=<nonce>&sign=<signature> (the key itself is never part of it). Empty when no
// service is configured.
//
// Threads: any.
#pragma once

#include <string>

#include "online/service_config.h"
#include "settings/app_profile.h"

// With `nonce` used as it is (MakeNonce() gives a fresh one).
std::string AdvertisingUrl(const AppProfile& profile, const ServiceConfig& config,
                           const std::string& nonce);
