// AppProfile: the record of identity values, service addresses and flags.
//
// The program builds it once, at process start (before any window exists): LoadProfile creates
// the data folders and the default "config.ini", reads the "App" section and rewrites "fsi" as
// 1; CompleteProfile adds the version number and the product code. It is then handed down as a
// const reference. The window's start-up takes the service check's copy, which may carry other
// addresses and the update fields.
//
// Threads: built on the main thread during start-up, read-only afterwards.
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
    // The addresses the windows open: service.ini's web_url, kf_url and tutorial_url; the
    // service's reply may replace the first two. Empty when none is known: the entries that
    // would open one are then disabled or hidden.
    std::string webSiteAddress;
    std::string updateNotes;  // the server's update memo
    std::string customerServiceAddress;
    std::string tutorialAddress;
    int advertisingFlag = 0;
    std::string contactNumber;  // the service reply's "qq" value
};

inline constexpr const char* kAppSection = "App";
inline constexpr const char* kDefaultSid = "001";
inline constexpr const char* kDefaultPid = "410";
inline constexpr const char* kVersionNumber = "346";
inline constexpr const char* kVersionText = "3.4.6";

// The settings file: DataFolderPath() + "config.ini".
std::string ConfigFilePath();

// Creates the data folders and the default "config.ini" where missing and reads the profile.
AppProfile LoadProfile();

// Version number, product code and the cleared advertising flag, as start-up completes them.
void CompleteProfile(AppProfile& profile);

// HMAC-SHA-256 of /etc/machine-id keyed with "Pelicap", first 16 bytes as 32 lower-case hex
// digits; empty when no machine id can be read.
std::string ComputeMachineId(const std::string& machineIdFile = "/etc/machine-id");
