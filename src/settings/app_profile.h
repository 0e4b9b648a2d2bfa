// AppProfile: the process-wide record of identity values, service addresses and flags.
//
// LoadProfile fills it at process start (before any window exists): it creates the data folders
// and the default "config.ini", reads the "App" section and rewrites "fsi" as 1. CompleteProfile
// adds the version number and the product code; the service check may replace the addresses and
// sets the update fields once per start.
//
// Threads: written during start-up on the main thread, read-only afterwards.
#pragma once

#include <string>

struct AppProfile {
    std::string configPath;        // full path of "config.ini"
    std::string pidValue;          // App/pid, first part of the product code
    std::string versionNumber;     // "346": the version without dots
    std::string sidValue;          // App/sid, last part of the product code
    bool updateAvailable = false;  // set by the service check
    std::string firstStart;        // App/fsi as read before it is rewritten: "2" or "1"
    std::string productCode;       // pid + version + sid, "410346001" with the defaults
    std::string machineId;         // 32 lower-case hex digits, never the raw machine id
    std::string webSiteAddress;    // the string-table entry webUrl; the service may replace it
    std::string updateNotes;       // the server's update memo
    std::string customerServiceAddress;
    int advertisingFlag = 0;
    std::string contactNumber;  // the service reply's "qq" value
};

inline constexpr const char* kAppSection = "App";
inline constexpr const char* kDefaultSid = "001";
inline constexpr const char* kDefaultPid = "410";
inline constexpr const char* kVersionNumber = "346";
inline constexpr const char* kVersionText = "3.4.6";

AppProfile& TheAppProfile();

// Creates the data folders and the default "config.ini" where missing and fills the profile.
void LoadProfile();

// Version number, product code and the cleared advertising flag, as start-up completes them.
void CompleteProfile();

// HMAC-SHA-256 of /etc/machine-id keyed with "Pelicap", first 16 bytes as 32 lower-case hex
// digits; empty when no machine id can be read.
std::string ComputeMachineId(const std::string& machineIdFile = "/etc/machine-id");
