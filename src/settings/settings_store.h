// SettingsStore: the user's four last choices in the main window, section "Conf" of "config.ini".
//
// Keys and defaults are named constants below. The getters run when the main window
// initialises, the setters (in the order SetSelect, SetType, SetQual, SetRoute) when the user
// quits through the main window's exit paths. Setters return IniFile::WriteString's result.
//
// Threads: the user-interface thread (the command line uses it from its only thread).
#pragma once

#include <cstdint>
#include <string>

#include "settings/output_formats.h"

class SettingsStore {
public:
    static constexpr const char* kSection = "Conf";
    static constexpr const char* kSelectKey = "select";  // index of com_type (source)
    static constexpr const char* kQualKey = "qual";      // index of com_quality
    static constexpr const char* kTypeKey = "type";      // index of com_form (format)
    static constexpr const char* kRouteKey = "route";    // output folder as shown
    static constexpr std::int32_t kDefaultIndex = 0;
    // How many entries each list has at most; a saved index outside [0, count) reads as
    // kDefaultIndex, so a hand-edited or damaged file cannot hand a wild index (or a bit rate
    // computed from it) to the window, the command line or the export.
    static constexpr std::int32_t kSourceCount = 3;   // microphone, playback, both
    static constexpr std::int32_t kQualityCount = 8;  // the longest list: the levels 1 to 8
    static constexpr std::int32_t kFormatCount = static_cast<std::int32_t>(kOutputFormats.size());

    // Bound to the config path of the application profile.
    SettingsStore();
    explicit SettingsStore(std::string configPath);

    // Each in [0, its count); kDefaultIndex when absent, empty or out of range.
    std::int32_t GetSelect() const;
    std::int32_t GetQual() const;
    std::int32_t GetType() const;
    // Empty when the stored value is absent or empty.
    std::string GetRoute() const;

    bool SetSelect(std::int32_t value) const;
    bool SetQual(std::int32_t value) const;
    bool SetType(std::int32_t value) const;
    bool SetRoute(const std::string& value) const;

    const std::string& ConfigPath() const { return configPath_; }

private:
    std::string configPath_;
};
