/*
 * Finds and reads the service settings, caches them in a function-local static on first use, and
 * copies their web addresses into a profile that lacks them.
 */
#include "online/service_config.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "settings/ini_file.h"

std::string ExecutableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty folder, and ServiceConfigPath() then gives an empty path,
    // which LoadServiceConfig treats as no service.
    if (ec) return {};
    return exe.parent_path().string();
}

std::string ServiceConfigPath() {
    const char* chosen = std::getenv("PELICAP_SERVICE_INI");
    if (chosen && *chosen) return chosen;
    std::string folder = ExecutableFolder();
    // Example: an executable at /opt/pelicap/pelicap reads /opt/pelicap/service.ini.
    return folder.empty() ? std::string() : folder + "/service.ini";
}

ServiceConfig LoadServiceConfig(const std::string& path) {
    ServiceConfig config;
    if (path.empty()) return config;
    struct Field {
        const char* key;
        std::string ServiceConfig::*value;
    };
    // Each key maps to a member pointer, so one loop reads every field from section [Service] with
    // an empty default.
    static constexpr Field kFields[] = {
        {"base", &ServiceConfig::base},
        {"sign_key", &ServiceConfig::signKey},
        {"log_url", &ServiceConfig::logUrl},
        {"web_url", &ServiceConfig::webUrl},
        {"tutorial_url", &ServiceConfig::tutorialUrl},
        {"kf_url", &ServiceConfig::kfUrl},
        {"update_url", &ServiceConfig::updateUrl},
    };
    for (const Field& field : kFields)
        config.*field.value = IniFile::ReadString("Service", field.key, "", path);
    return config;
}

const ServiceConfig& TheServiceConfig() {
    static const ServiceConfig config = LoadServiceConfig(ServiceConfigPath());
    return config;
}

void ApplyServiceAddresses(const ServiceConfig& config, AppProfile& profile) {
    const std::pair<const std::string*, std::string*> addresses[] = {
        {&config.webUrl, &profile.webSiteAddress},
        {&config.kfUrl, &profile.customerServiceAddress},
        {&config.tutorialUrl, &profile.tutorialAddress},
    };
    for (const auto& [configured, address] : addresses)
        if (address->empty() && IsWebAddress(*configured)) *address = *configured;
}
