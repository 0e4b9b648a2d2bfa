/*
 * Works out where a recording's export goes: the folder from the chosen route, a base name from
 * the recording's start time, and the full path joining them. It also maps a quality index to a
 * bit rate. ExportFolderFor's result feeds EnsureExportFolder and OutputPathFor.
 */
#include "export/output_path.h"

#include <cstdio>
#include <filesystem>

#include "settings/data_folders.h"

std::string ExportFolderFor(const std::string& route) {
    std::string folder = route;
    // The search looks anywhere in the text, so a route that already contains the sub-folder name
    // gets no second copy.
    if (folder.find(kExportSubfolder) == std::string::npos)
        folder += std::string("/") + kExportSubfolder;
    folder = CollapseSeparators(folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool EnsureExportFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    // The error_code overloads keep failures from throwing. create_directories reports false for a
    // folder that already exists, so success is judged by the second is_directory.
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder)) return true;
    error = "cannot create the folder " + folder + (ec ? ": " + ec.message() : std::string());
    return false;
}

std::string RecordingBaseName(std::time_t start) {
    std::tm local{};
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    if (localtime_r(&start, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    char name[96];
    // %.2d pads to two digits, so tm_mon 0 prints as "01". When the conversion fails, the -1
    // fields print as "-01".
    std::snprintf(name, sizeof name, "pelicap_%.4d-%.2d-%.2d-%.2d-%.2d-%.2d", year, month, day,
                  hour, minute, second);
    return name;
}

std::string OutputPathFor(const std::string& folder, const std::string& baseName,
                          const std::string& extension) {
    return CollapseSeparators(folder + "/" + baseName + "." + extension);
}

std::int32_t QualityKbps(std::int32_t qualityIndex) {
    // The index is clamped to 0..7, so 3 gives 256, -5 gives 64 and 9 gives 512.
    return ((qualityIndex < 0 ? 0 : qualityIndex > 7 ? 7 : qualityIndex) + 1) * 64;  // 64..512
}
