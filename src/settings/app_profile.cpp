#include "settings/app_profile.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>

#include "settings/data_folders.h"
#include "settings/debug_trace.h"
#include "settings/ini_file.h"

namespace {

// Under the writers' lock and through a rename, so a program starting at the same time never
// reads or rewrites a half-created file.
void CreateDefaultConfig(const std::string& path) {
    IniFile::CreateIfMissing(path, std::string("[App]\n") + "sid = " + kDefaultSid + "\n" +
                                       "pid = " + kDefaultPid + "\n" + "fsi = 2\n");
}

std::string ReadNonEmpty(const char* key, const char* fallback, const std::string& path) {
    std::string value = IniFile::ReadString(kAppSection, key, fallback, path);
    return value.empty() ? fallback : value;
}

}  // namespace

std::string ComputeMachineId(const std::string& machineIdFile) {
    std::ifstream in(machineIdFile);
    std::string id;
    if (!in || !std::getline(in, id) || id.empty()) return {};
    static constexpr char kKey[] = "Pelicap";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), kKey, sizeof kKey - 1,
              reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest, &length) ||
        length < 16)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

std::string ConfigFilePath() {
    return DataFolderPath() + "config.ini";
}

AppProfile LoadProfile() {
    AppProfile profile;
    // A refused data folder does not stop the start: the settings are still read and written
    // where they are (a write replaces only config.ini and its side copy, never deletes), and a
    // recording, which empties temp/, refuses with the reason.
    if (std::string error; !EnsureDataFolders(error))
        DebugTrace("data folders: %s\n", error.c_str());
    profile.configPath = ConfigFilePath();
    CreateDefaultConfig(profile.configPath);

    profile.sidValue = ReadNonEmpty("sid", kDefaultSid, profile.configPath);
    profile.pidValue = ReadNonEmpty("pid", kDefaultPid, profile.configPath);
    profile.updateAvailable = false;

    int fsi = IniFile::ReadInt(kAppSection, "fsi", 1, profile.configPath);
    IniFile::WriteString(kAppSection, "fsi", "1", profile.configPath);
    profile.firstStart = std::to_string(fsi);

    profile.machineId = ComputeMachineId();
    return profile;
}

void CompleteProfile(AppProfile& profile) {
    profile.versionNumber = kVersionNumber;
    profile.advertisingFlag = 0;
    profile.productCode = profile.pidValue + profile.versionNumber + profile.sidValue;
}
