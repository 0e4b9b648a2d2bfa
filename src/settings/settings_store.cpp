/*
 * Binds the four stored choices to one config path and reads or writes each key through IniFile,
 * which opens the file on every call. The index getters share ReadIndex, which rejects
 * out-of-range values.
 */
#include "settings/settings_store.h"

#include "settings/app_profile.h"
#include "settings/ini_file.h"

SettingsStore::SettingsStore() : configPath_(ConfigFilePath()) {}

SettingsStore::SettingsStore(std::string configPath) : configPath_(std::move(configPath)) {}

namespace {

std::int32_t ReadIndex(const char* key, std::int32_t count, const std::string& path) {
    const std::int32_t value =
        IniFile::ReadInt(SettingsStore::kSection, key, SettingsStore::kDefaultIndex, path);
    // A stored type of 9 with kFormatCount 8, or one of -1, reads as kDefaultIndex 0; a missing
    // key also gives 0, because ReadInt parses the default "0".
    return value >= 0 && value < count ? value : SettingsStore::kDefaultIndex;
}

}  // namespace

std::int32_t SettingsStore::GetSelect() const {
    return ReadIndex(kSelectKey, kSourceCount, configPath_);
}
std::int32_t SettingsStore::GetQual() const {
    return ReadIndex(kQualKey, kQualityCount, configPath_);
}
std::int32_t SettingsStore::GetType() const {
    return ReadIndex(kTypeKey, kFormatCount, configPath_);
}
std::string SettingsStore::GetRoute() const {
    // With an empty default, an absent key and an empty value both return empty.
    return IniFile::ReadString(kSection, kRouteKey, "", configPath_);
}

bool SettingsStore::SetSelect(std::int32_t value) const {
    return IniFile::WriteInt(kSection, kSelectKey, value, configPath_);
}
bool SettingsStore::SetQual(std::int32_t value) const {
    return IniFile::WriteInt(kSection, kQualKey, value, configPath_);
}
bool SettingsStore::SetType(std::int32_t value) const {
    return IniFile::WriteInt(kSection, kTypeKey, value, configPath_);
}
bool SettingsStore::SetRoute(const std::string& value) const {
    return IniFile::WriteString(kSection, kRouteKey, value, configPath_);
}
