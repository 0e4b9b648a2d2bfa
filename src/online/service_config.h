// ServiceConfig: the vendor's service values, read from "service.ini" beside the executable.
//
// The file has one section [Service] with the keys base (the service base address, ending in
// '/'), sign_key, log_url (crash report form), web_url (the official web site), tutorial_url,
// kf_url (customer-service page) and update_url (the page the updater opens).
// PELICAP_SERVICE_INI names another file. A missing file or an empty base means there is no
// service: nothing is sent.
//
// The signing key is never logged, shown or sent; only the signature leaves the process.
//
// Threads: read on the user-interface thread at start-up; read-only afterwards.
#pragma once

#include <string>

#include "settings/app_profile.h"
#include "settings/text_helpers.h"  // IsWebAddress

struct ServiceConfig {
    std::string base;
    std::string signKey;
    std::string logUrl;
    std::string webUrl;
    std::string tutorialUrl;
    std::string kfUrl;
    std::string updateUrl;
};

// The folder of the running executable (from /proc/self/exe), without a trailing '/'; empty
// when it cannot be read.
std::string ExecutableFolder();

// $PELICAP_SERVICE_INI when set and not empty, else ExecutableFolder() + "/service.ini".
std::string ServiceConfigPath();

// Reads the configuration from `path`; every missing key is empty.
ServiceConfig LoadServiceConfig(const std::string& path);

// The process-wide configuration, read from ServiceConfigPath() on first use.
const ServiceConfig& TheServiceConfig();

// Gives `profile` the addresses of `config` that it has none for yet: web_url, kf_url and
// tutorial_url, each only when it is a web address (IsWebAddress). Start-up does this before
// the service check, which may then replace the web site and customer-service addresses.
void ApplyServiceAddresses(const ServiceConfig& config, AppProfile& profile);

// IsWebAddress (settings/text_helpers.h) tells the only kind of address the program hands to
// the desktop to open.
