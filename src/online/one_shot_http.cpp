/*
 * Sends single HTTP requests, each on a fresh libcurl handle that is made, configured, run and
 * freed within one Request() call. The four public operations differ only in the body (whose
 * presence makes it a POST), the CA path and the limit they pass. Reply bytes go through
 * AppendToReply into a ReplySink on the stack that counts them against the limit, and an abort at
 * the limit is reported as CURLE_FILESIZE_EXCEEDED. The singleton holds only the debug flag.
 */
#include "online/one_shot_http.h"

#include <curl/curl.h>

#include <cstdio>

#include "online/curl_http_global.h"

namespace {

// Where one request's reply goes, and how much of it may arrive.
struct ReplySink {
    std::string* reply;
    size_t limit;
    // Counts only the bytes appended by this request, so text the caller's reply already held does
    // not count toward the limit.
    size_t taken = 0;
    bool overLimit = false;
};

size_t AppendToReply(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<ReplySink*>(target);
    // Any return value other than the chunk size makes libcurl abort the transfer with
    // CURLE_WRITE_ERROR.
    if (!data || !sink || !sink->reply) return static_cast<size_t>(-1);
    const size_t bytes = size * count;
    if (sink->taken + bytes > sink->limit) {
        // Refusing the chunk aborts the transfer before the reply grows past the limit.
        sink->overLimit = true;
        return static_cast<size_t>(-1);
    }
    sink->reply->append(data, bytes);
    sink->taken += bytes;
    return count;
}

int PrintTrace(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* /*user*/) {
    static constexpr const char* kPrefixes[] = {nullptr, "HEADER_IN", "HEADER_OUT", "DATA_IN",
                                                "DATA_OUT"};
    // Only libcurl's types 1 to 4 (CURLINFO_HEADER_IN to CURLINFO_DATA_OUT) are printed;
    // informational text and TLS data are dropped.
    if (type >= 1 && type <= 4)
        std::printf("[%s]%.*s\n", kPrefixes[type], static_cast<int>(size), data);
    return 0;
}

}  // namespace

OneShotHttp& OneShotHttp::Instance() {
    static OneShotHttp instance;
    return instance;
}

int OneShotHttp::PostRequest(const std::string& url, const std::string& body, std::string& reply,
                             size_t maxReplyBytes) {
    return Request(url, &body, reply, nullptr, maxReplyBytes);
}

int OneShotHttp::GetRequest(const std::string& url, std::string& reply, size_t maxReplyBytes) {
    return Request(url, nullptr, reply, nullptr, maxReplyBytes);
}

int OneShotHttp::SecurePostRequest(const std::string& url, const std::string& body,
                                   std::string& reply, const std::string& caPath,
                                   size_t maxReplyBytes) {
    return Request(url, &body, reply, &caPath, maxReplyBytes);
}

int OneShotHttp::SecureGetRequest(const std::string& url, std::string& reply,
                                  size_t maxReplyBytes) {
    return Request(url, nullptr, reply, nullptr, maxReplyBytes);
}

int OneShotHttp::Request(const std::string& url, const std::string* body, std::string& reply,
                         const std::string* caPath, size_t maxReplyBytes) {
    EnsureCurlGlobal();
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    using DebugFunction = int (*)(CURL*, curl_infotype, char*, size_t, void*);
    using WriteFunction = size_t (*)(char*, size_t, size_t, void*);
    if (debug) {
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, DebugFunction{&PrintTrace});
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFunction{&AppendToReply});
    // The sink lives in this frame, which outlasts curl_easy_perform, the only call during which
    // libcurl invokes the write function.
    ReplySink sink{&reply, maxReplyBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (caPath && !caPath->empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, caPath->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSec);
    // A larger announced length fails before any of the body is read; AppendToReply catches
    // replies that announce none. Both report the same code.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReplyBytes));
    CURLcode result = curl_easy_perform(curl);
    // The handle is freed before the result is examined; nothing of the request survives the call.
    curl_easy_cleanup(curl);
    // Maps the write-callback abort to the code the announced-length check already gives, so
    // callers see 63 in both cases.
    if (result == CURLE_WRITE_ERROR && sink.overLimit) return CURLE_FILESIZE_EXCEEDED;
    return result;
}
