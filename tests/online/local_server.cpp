/*
 * Runs local_server.py under python3 as a child process and works with it only through files in a
 * private temporary folder: a reply file, reply files named after request paths, and a log read
 * back one JSON object per line. The constructor builds the command line from the options, spawns
 * the script with its standard output on a pipe, and takes the port from the first line printed;
 * Running() depends on that port. Url, SetReply, SetReplyFor and Requests all use that folder and
 * port while the server runs, and the destructor kills and reaps the child. TestCertificates makes
 * the certificate files once per process, and proxy variables are removed from the environment
 * before any test runs.
 */
#include "local_server.h"

#include <fcntl.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "support/process.h"

extern char** environ;

namespace {

// Every request of the tests goes straight to 127.0.0.1, never through a proxy from the
// environment.
const bool kProxiesCleared = [] {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        unsetenv(name);
    // The lambda runs during static initialization, before any test; the variable exists only to
    // trigger it, and spawned servers inherit the cleaned environment through environ.
    return true;
}();

// Reads the first line the server prints (its port), waiting at most 10 seconds.
int ReadPort(int fd) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd poller{fd, POLLIN, 0};
        // A timeout, poll error, end of file or read error gives port 0, which makes Running()
        // false; atoi reads only the leading digits, so anything after the number is ignored.
        if (poll(&poller, 1, 10000) <= 0) return 0;
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return 0;
        line.append(buffer, static_cast<size_t>(n));
    }
    return std::atoi(line.c_str());
}

bool RunOpenssl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    return RunProcess(args, {}, 30).exitCode == 0;
}

}  // namespace

LocalServer::LocalServer(LocalServerOptions options) {
    // Creates the reply file, empty, before the server is started with its path.
    SetReply("");
    std::vector<std::string> args = {"/usr/bin/python3",
                                     PELICAP_ONLINE_TEST_DIR "/local_server.py",
                                     "--log",
                                     dir_.File("log"),
                                     "--reply",
                                     dir_.File("reply"),
                                     "--status",
                                     std::to_string(options.status)};
    if (options.silent) args.push_back("--silent");
    if (options.chunked) args.push_back("--chunked");
    if (options.fillerBytes > 0)
        args.insert(args.end(), {"--filler", std::to_string(options.fillerBytes)});
    if (options.tls) {
        const Certificates& certificates = TestCertificates();
        // Without certificates the constructor returns before spawning: pid_ stays -1 and port_ 0,
        // so Running() is false and the destructor does nothing.
        if (!certificates.ok) return;
        args.insert(args.end(), {"--cert", certificates.certFile, "--key", certificates.keyFile});
    }
    tls_ = options.tls;
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive the posix_spawn call below.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    // Both pipe ends are close-on-exec; the dup2 action gives the child a copy on its standard
    // output without that flag, so the child keeps only the write end, as fd 1.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed at once, so ReadPort sees end of file if the server exits
    // before printing its port.
    close(out[1]);
    if (rc != 0)
        pid_ = -1;
    else
        port_ = ReadPort(out[0]);
    close(out[0]);
}

LocalServer::~LocalServer() {
    // SIGKILL and then waitpid reap the child; a server that started but printed no port is still
    // killed here.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string LocalServer::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" +
           path;
}

void LocalServer::SetReply(const std::string& body) {
    WriteFileText(dir_.File("reply"), body);
}

void LocalServer::SetReplyFor(const std::string& path, const std::string& body) {
    // The server looks for the file named after the path's characters, in hexadecimal.
    std::string name = "route-";
    // Each byte becomes two lower-case hex digits, high half first: the path "a/" gives
    // "route-612f".
    for (unsigned char c : path) {
        static const char kHex[] = "0123456789abcdef";
        name += kHex[c >> 4];
        name += kHex[c & 15];
    }
    WriteFileText(dir_.File(name), body);
}

std::vector<RecordedRequest> LocalServer::Requests() const {
    std::vector<RecordedRequest> requests;
    std::istringstream lines(ReadFileText(dir_.File("log")));
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (std::string line; std::getline(lines, line);) {
        Json::Value entry;
        // Lines that do not parse as JSON are skipped, and headers are joined in the order
        // getMemberNames returns them.
        if (!reader->parse(line.data(), line.data() + line.size(), &entry, nullptr)) continue;
        RecordedRequest request{
            entry["method"].asString(), entry["path"].asString(), {}, entry["body"].asString()};
        for (const std::string& name : entry["headers"].getMemberNames())
            request.headers += name + ": " + entry["headers"][name].asString() + "\n";
        requests.push_back(request);
    }
    return requests;
}

const Certificates& TestCertificates() {
    // Both statics live for the whole process: the files are made on the first call only, and
    // their folder stays while tests use them.
    static TempDir dir;
    static const Certificates certificates = [] {
        Certificates made;
        const std::string ca = dir.File("ca"), other = dir.File("other"),
                          server = dir.File("server");
        WriteFileText(dir.File("ext"), "subjectAltName=IP:127.0.0.1\n");
        auto makeCa = [](const std::string& base, const char* name) {
            return RunOpenssl(
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", base + ".key", "-out", base + ".pem", "-days", "2", "-subj",
                 std::string("/CN=") + name, "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        };
        // The && chain stops at the first failing openssl run, leaving ok false, while the four
        // paths are filled in either way. Both CAs are self-signed, and the server certificate is
        // signed by the first one with the loopback IP as its subject alternative name.
        made.ok = makeCa(ca, "Pelicap Test CA") && makeCa(other, "Pelicap Other CA") &&
                  RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", server + ".key", "-out", server + ".csr",
                              "-subj", "/CN=127.0.0.1"}) &&
                  RunOpenssl({"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey",
                              ca + ".key", "-CAcreateserial", "-out", server + ".pem", "-days", "2",
                              "-extfile", dir.File("ext")});
        made.caFile = ca + ".pem";
        made.otherCaFile = other + ".pem";
        made.certFile = server + ".pem";
        made.keyFile = server + ".key";
        return made;
    }();
    return certificates;
}
