// CCurlHttpBase: a reusable HTTP request object over one libcurl easy handle.
//
// Configure it through the setters, then call perform() any number of times. The handle and
// the header list are created by the first perform() and reused until cleanup(false) or
// destruction. Any completed transfer is a success, whatever the HTTP status; the body is in
// reply(). On failure getLastError() holds libcurl's text for the error. Requests are
// synchronous and never retried.
//
// Every request is bounded: a reply past maxReplyBytes() aborts the transfer (perform() fails
// with ReplyTooLargeText), and a time-out of 0 stands for the default bound below rather than
// for none, so a stalled or endless server cannot hold the caller forever.
//
// Derived classes: CCurlHttpQuery (GET) and CCurlHttpPost (POST of postData).
//
// Threads: one thread owns an object for the duration of a request; no locking. Every handle
// sets CURLOPT_NOSIGNAL, so time-outs work without signals on any thread.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "online/reply_limit.h"
#include "online/unite_base.h"

class CCurlHttpBase : public CUniteBase {
public:
    CCurlHttpBase();
    CCurlHttpBase(const std::string& url, const std::string& caPath, int32_t connectTimeoutMs,
                  int32_t timeoutSec, uint8_t verbose);
    ~CCurlHttpBase() override;

    // Repeats the lazy libcurl initialisation and resets the handle, header list, time-outs
    // and verbose to their initial state (releasing a handle and list it still holds).
    void init() override;

    // Runs one request; false with the reason in getLastError() on failure.
    virtual bool perform();
    // keep true: nothing. keep false: frees the header list and the handle.
    virtual bool cleanup(bool keep);
    // Appends one "Name: value" line to the header list; false when libcurl refuses it.
    virtual bool appendHeader(const std::string& line);

    // Used when the time-outs are 0: the connect bound of OneShotHttp, and a whole-transfer
    // bound that leaves room for an upload over a slow line.
    static constexpr int32_t kDefaultConnectTimeoutMs = 8000;
    static constexpr int32_t kDefaultTimeoutSec = 60;

    // Connect time-out in milliseconds; 0 = kDefaultConnectTimeoutMs.
    int32_t connectTimeoutMs() const { return connectTimeoutMs_; }
    void setConnectTimeoutMs(int32_t value) { connectTimeoutMs_ = value; }
    // Whole-transfer time-out in seconds; 0 = kDefaultTimeoutSec.
    int32_t timeoutSec() const { return timeoutSec_; }
    void setTimeoutSec(int32_t value) { timeoutSec_ = value; }
    // The most reply bytes a request keeps; a longer reply fails the request.
    size_t maxReplyBytes() const { return maxReplyBytes_; }
    void setMaxReplyBytes(size_t value) { maxReplyBytes_ = value; }
    // Only the value 1 turns libcurl's trace (to DebugTrace) on.
    uint8_t verbose() const { return verbose_; }
    void setVerbose(uint8_t value) { verbose_ = value; }

    std::string& url() { return url_; }
    void setUrl(const std::string& value) { url_ = value; }
    // CA certificate file; empty = libcurl's default CA store.
    std::string& caPath() { return caPath_; }
    void setCaPath(const std::string& value) { caPath_ = value; }
    // Proxy address; empty = no proxy option.
    std::string& proxy() { return proxy_; }
    void setProxy(const std::string& value) { proxy_ = value; }

    // The reply body as received (raw bytes); never longer than maxReplyBytes().
    const std::string& reply() const { return reply_; }

    CURL* handle() const { return handle_; }

protected:
    virtual bool prepare();
    virtual bool setOptions();
    virtual bool setMethodOptions() { return true; }
    virtual bool beforePerform() { return true; }
    virtual bool afterPerform() { return true; }
    virtual bool freeHeaders();
    virtual void resetReply();
    virtual bool initCurl();
    virtual bool initHeaders();
    virtual int onDebug(CURL* handle, curl_infotype type, char* data, size_t size);
    virtual int onWrite(char* data, size_t size, size_t count);

    // Applies one option; on refusal sets the last error to libcurl's text and returns false.
    template <typename Value>
    bool SetOption(CURLoption option, Value value) {
        CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code == CURLE_OK) return true;
        setLastError("%s", curl_easy_strerror(code));
        return false;
    }

private:
    static size_t WriteTrampoline(char* data, size_t size, size_t count, void* object);
    static int DebugTrampoline(CURL* handle, curl_infotype type, char* data, size_t size,
                               void* object);

    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    int32_t connectTimeoutMs_ = 0;
    int32_t timeoutSec_ = 0;
    uint8_t verbose_ = 0;
    size_t maxReplyBytes_ = kDefaultMaxReplyBytes;
    bool replyOverLimit_ = false;  // the last transfer was aborted at the limit
    std::string url_;
    std::string caPath_;
    std::string reply_;
    std::string proxy_;
};
