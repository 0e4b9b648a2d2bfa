// pelicap check-update: runs the start-up service check once and prints what it found.
//
// Prints "name: value" lines; the exit code is 0 whatever the service answered (a missing or
// failing service simply offers no update), 2 for extra arguments. The values come from the
// service, so each is printed with its control characters and invalid bytes escaped: a reply
// cannot drive the terminal, and every value stays on its own line.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "online/request_signature.h"
#include "online/service_info.h"
#include "settings/app_profile.h"
#include "settings/text_helpers.h"

int RunCheckUpdateCommand(const AppProfile& profile, int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "pelicap %s: unexpected argument '%s'\n", argv[0], argv[1]);
        PrintUsage(argv[0]);
        return 2;
    }
    const ServiceConfig& config = TheServiceConfig();
    AppProfile asked = profile;
    ApplyServiceAddresses(config, asked);
    if (config.base.empty())
        std::fprintf(stderr, "pelicap: no service configured (no base in %s)\n",
                     ServiceConfigPath().c_str());
    const ServiceCheckResult result = CheckService(asked, config, MakeNonce());
    const AppProfile& answered = result.profile;
    if (!result.transferError.empty())
        std::fprintf(stderr, "pelicap: the service check failed: %s\n",
                     result.transferError.c_str());
    else if (result.sent && !result.accepted)
        std::fprintf(stderr, "pelicap: the service gave no usable answer\n");

    const std::pair<const char*, std::string> rows[] = {
        {"update available", answered.updateAvailable ? "yes" : "no"},
        {"server version", result.serverVersion},
        {"update notes", answered.updateNotes},
        {"web", answered.webSiteAddress},
        {"kfurl", answered.customerServiceAddress},
        {"qq", answered.contactNumber},
        {"ad", std::to_string(answered.advertisingFlag)},
    };
    for (const auto& [name, value] : rows)
        std::printf("%s: %s\n", name, EscapeForTerminal(value).c_str());
    return 0;
}
