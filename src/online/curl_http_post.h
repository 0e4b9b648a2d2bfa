// CCurlHttpPost: a request object that POSTs postData (libcurl's default form content type).
//
// The body is sent up to its first zero byte. Threads: as CCurlHttpBase.
#pragma once

#include <string>

#include "online/curl_http_base.h"

class CCurlHttpPost : public CCurlHttpBase {
public:
    using CCurlHttpBase::CCurlHttpBase;
    ~CCurlHttpPost() override = default;

    std::string& postData() { return postData_; }
    void setPostData(const std::string& value) { postData_ = value; }

protected:
    bool setMethodOptions() override;

private:
    std::string postData_;
};
