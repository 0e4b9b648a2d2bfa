// OneShotHttp: one-call requests, each with its own libcurl handle and fixed time-outs
// (8 seconds to connect, 10 seconds for the whole transfer).
//
// Each operation returns the libcurl result code (0 = success; 2 = CURLE_FAILED_INIT when no
// handle could be made) and appends the body to `reply`, which keeps whatever arrived before
// a failure. The HTTP status is not examined. Without a CA path, libcurl verifies the server
// against its default CA store. Nothing is retried.
//
// A request takes at most `maxReplyBytes` of reply: a longer reply aborts the transfer as soon
// as it passes the limit and the operation returns CURLE_FILESIZE_EXCEEDED (63), whether the
// server announced its length or not; `reply` then holds at most that many new bytes.
//
// Threads: any; `reply` belongs to the calling thread for the duration of the call.
#pragma once

#include <cstddef>
#include <string>

#include "online/reply_limit.h"

class OneShotHttp {
public:
    static OneShotHttp& Instance();

    int PostRequest(const std::string& url, const std::string& body, std::string& reply,
                    std::size_t maxReplyBytes = kDefaultMaxReplyBytes);
    int GetRequest(const std::string& url, std::string& reply,
                   std::size_t maxReplyBytes = kDefaultMaxReplyBytes);
    // With a CA path the server must verify against that CA file.
    int SecurePostRequest(const std::string& url, const std::string& body, std::string& reply,
                          const std::string& caPath,
                          std::size_t maxReplyBytes = kDefaultMaxReplyBytes);
    int SecureGetRequest(const std::string& url, std::string& reply,
                         std::size_t maxReplyBytes = kDefaultMaxReplyBytes);

    // Prints libcurl's header and data trace to standard output; nothing sets it.
    bool debug = false;

    static constexpr long kConnectTimeoutSec = 8;
    static constexpr long kTimeoutSec = 10;

private:
    int Request(const std::string& url, const std::string* body, std::string& reply,
                const std::string* caPath, std::size_t maxReplyBytes);
};
