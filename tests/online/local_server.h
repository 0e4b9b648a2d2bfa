// LocalServer: an HTTP or HTTPS server on 127.0.0.1 that the online tests start and stop.
//
// It runs local_server.py under python3 on a free port, records every request and answers
// with the current reply text and a fixed status. Silent servers accept connections and never
// answer. The server is killed by its PID when the object goes away (and ends by itself after
// a few minutes in any case).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

struct RecordedRequest {
    std::string method;
    std::string path;     // path and query, as sent
    std::string headers;  // "Name: value" lines, '\n' after each
    std::string body;
};

struct LocalServerOptions {
    int status = 200;
    bool silent = false;
    bool tls = false;  // serve HTTPS with the test certificate (TestCertificates())
};

class LocalServer {
public:
    explicit LocalServer(LocalServerOptions options = {});
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    bool Running() const { return port_ > 0; }
    // "http://127.0.0.1:<port>/" (https for TLS servers) followed by `path`.
    std::string Url(const std::string& path = "") const;
    void SetReply(const std::string& body);
    std::vector<RecordedRequest> Requests() const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

// A CA and a server certificate for 127.0.0.1 signed by it, made with openssl once per test
// run. `otherCa` is a second CA that did not sign the server certificate.
struct Certificates {
    bool ok = false;
    std::string caFile, otherCaFile, certFile, keyFile;
};
const Certificates& TestCertificates();
