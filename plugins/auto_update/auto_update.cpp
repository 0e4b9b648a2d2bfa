// AutoUpdate VERSION PRODUCTCODE: opens the update page (update_url of the service
// configuration) in the desktop's browser through xdg-open, without a shell.
//
// Exit codes: 0 when the page was handed to the desktop or there is no update page, 1 when it
// could not be opened, 2 for wrong arguments.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "online/program_spawn.h"
#include "online/service_config.h"

namespace {

int OpenInBrowser(const std::string& address) {
    pid_t pid = SpawnProgram({"xdg-open", address}, true);
    if (pid < 0) {
        std::fprintf(stderr, "AutoUpdate: cannot start xdg-open to open %s\n", address.c_str());
        return 1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "AutoUpdate: xdg-open could not open %s\n", address.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: AutoUpdate VERSION PRODUCTCODE\n");
        return 2;
    }
    const std::string address = LoadServiceConfig(ServiceConfigPath()).updateUrl;
    if (address.empty()) return 0;
    if (!IsWebAddress(address)) {
        std::fprintf(stderr, "AutoUpdate: update_url is not an http or https address: %s\n",
                     address.c_str());
        return 1;
    }
    return OpenInBrowser(address);
}
