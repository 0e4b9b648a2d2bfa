/*
 * Initialises libcurl once per process behind an atomic flag; a failed curl_global_init leaves the
 * flag clear, so a later call tries again.
 */
#include "online/curl_http_global.h"

#include <curl/curl.h>

#include <atomic>

namespace {
std::atomic<bool> curlInitialised{false};
}  // namespace

bool CCurlHttpGlobal::globalInit() {
    if (curlInitialised.load()) return true;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    curlInitialised.store(true);
    return true;
}

bool CCurlHttpGlobal::globalCleanup() {
    curl_global_cleanup();
    return true;
}

void EnsureCurlGlobal() {
    CCurlHttpGlobal::globalInit();
}
