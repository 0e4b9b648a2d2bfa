/*
 * Adds the POST method and its body to the shared request sequence.
 */
#include "online/curl_http_post.h"

bool CCurlHttpPost::setMethodOptions() {
    return SetOption(CURLOPT_POST, 1L) && SetOption(CURLOPT_POSTFIELDS, postData_.c_str());
}
