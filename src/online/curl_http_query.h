// CCurlHttpQuery: a request object that sends a GET. Threads: as CCurlHttpBase.
#pragma once

#include "online/curl_http_base.h"

class CCurlHttpQuery : public CCurlHttpBase {
public:
    using CCurlHttpBase::CCurlHttpBase;
    ~CCurlHttpQuery() override = default;
};
