#include "online/one_shot_http.h"

#include <curl/curl.h>

#include <cstdio>

#include "online/curl_http_global.h"

namespace {

size_t AppendToReply(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<std::string*>(target);
    if (!data || !reply) return static_cast<size_t>(-1);
    reply->append(data, size * count);
    return count;
}

int PrintTrace(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* /*user*/) {
    static constexpr const char* kPrefixes[] = {nullptr, "HEADER_IN", "HEADER_OUT", "DATA_IN",
                                                "DATA_OUT"};
    if (type >= 1 && type <= 4)
        std::printf("[%s]%.*s\n", kPrefixes[type], static_cast<int>(size), data);
    return 0;
}

}  // namespace

OneShotHttp& OneShotHttp::Instance() {
    static OneShotHttp instance;
    return instance;
}

int OneShotHttp::PostRequest(const std::string& url, const std::string& body, std::string& reply) {
    return Request(url, &body, reply, nullptr);
}

int OneShotHttp::GetRequest(const std::string& url, std::string& reply) {
    return Request(url, nullptr, reply, nullptr);
}

int OneShotHttp::SecurePostRequest(const std::string& url, const std::string& body,
                                   std::string& reply, const std::string& caPath) {
    return Request(url, &body, reply, &caPath);
}

int OneShotHttp::SecureGetRequest(const std::string& url, std::string& reply) {
    return Request(url, nullptr, reply, nullptr);
}

int OneShotHttp::Request(const std::string& url, const std::string* body, std::string& reply,
                         const std::string* caPath) {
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
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (caPath && !caPath->empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, caPath->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSec);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result;
}
