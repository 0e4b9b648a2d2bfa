/*
 * Runs HTTP requests through one libcurl easy handle kept in the object. perform() drives a fixed
 * sequence: prepare() clears the reply and creates the handle and the default header list if they
 * are absent. setOptions() applies the common options, setMethodOptions() and beforePerform() let
 * derived classes add theirs, then the transfer runs and afterPerform() finishes it. Reply bytes
 * arrive through WriteTrampoline into onWrite(), which enforces maxReplyBytes_, and the handle and
 * header list stay for later calls until cleanup(false), init() or destruction frees them.
 */
#include "online/curl_http_base.h"

#include "online/curl_http_global.h"
#include "online/text_conversions.h"
#include "settings/debug_trace.h"

namespace {

// Used only when no header was appended before the first perform(); initHeaders() adds none of
// these once the list exists.
constexpr const char* kDefaultHeaders[] = {
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;"
    "q=0.8",
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.3497.100 Safari/537.36",
};

}  // namespace

CCurlHttpBase::CCurlHttpBase() {
    EnsureCurlGlobal();
}

CCurlHttpBase::CCurlHttpBase(const std::string& url, const std::string& caPath,
                             int32_t connectTimeoutMs, int32_t timeoutSec, uint8_t verbose)
    : connectTimeoutMs_(connectTimeoutMs),
      timeoutSec_(timeoutSec),
      verbose_(verbose),
      url_(url),
      caPath_(caPath) {
    EnsureCurlGlobal();
}

CCurlHttpBase::~CCurlHttpBase() {
    freeHeaders();
    if (handle_) curl_easy_cleanup(handle_);
}

void CCurlHttpBase::init() {
    EnsureCurlGlobal();
    // Frees any held handle and header list, so the next perform() builds both afresh.
    cleanup(false);
    connectTimeoutMs_ = 0;
    timeoutSec_ = 0;
    verbose_ = 0;
}

bool CCurlHttpBase::perform() {
    if (!prepare()) return false;
    if (!setOptions() || !setMethodOptions() || !beforePerform()) return false;
    CURLcode code = curl_easy_perform(handle_);
    // Both codes mean the limit was hit: CURLE_FILESIZE_EXCEEDED when the server announced a
    // larger length, CURLE_WRITE_ERROR when onWrite refused a chunk and set replyOverLimit_. A
    // write error without that flag falls through to libcurl's own text.
    if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && replyOverLimit_)) {
        setLastError("%s", ReplyTooLargeText(maxReplyBytes_).c_str());
        return false;
    }
    if (code != CURLE_OK) {
        setLastError("%s", AnsiToWide(curl_easy_strerror(code)).c_str());
        return false;
    }
    return afterPerform();
}

bool CCurlHttpBase::cleanup(bool keep) {
    // resetReply() calls this with true before every request, which leaves the handle and headers
    // in place for reuse.
    if (keep) return true;
    freeHeaders();
    if (handle_) curl_easy_cleanup(handle_);
    handle_ = nullptr;
    return true;
}

bool CCurlHttpBase::appendHeader(const std::string& line) {
    // curl_slist_append returns null on failure without freeing the old list, so headers_ is
    // replaced only on success.
    curl_slist* grown = curl_slist_append(headers_, line.c_str());
    if (!grown) return false;
    headers_ = grown;
    return true;
}

bool CCurlHttpBase::prepare() {
    resetReply();
    if (!initCurl()) return false;
    initHeaders();
    return true;
}

bool CCurlHttpBase::setOptions() {
    using DebugFunction = int (*)(CURL*, curl_infotype, char*, size_t, void*);
    using WriteFunction = size_t (*)(char*, size_t, size_t, void*);
    // The handle is reused, so the proxy and trace options are set in both their on and off forms;
    // an earlier request's setting does not linger, and a null proxy restores libcurl's default.
    const bool trace = verbose_ == 1;
    bool ok = SetOption(CURLOPT_PROXY, proxy_.empty() ? nullptr : proxy_.c_str()) &&
              SetOption(CURLOPT_VERBOSE, trace ? 1L : 0L) &&
              SetOption(CURLOPT_DEBUGFUNCTION, trace ? &DebugTrampoline : DebugFunction{}) &&
              SetOption(CURLOPT_DEBUGDATA, trace ? this : nullptr) &&
              SetOption(CURLOPT_URL, url_.c_str()) && SetOption(CURLOPT_READFUNCTION, nullptr) &&
              SetOption(CURLOPT_WRITEFUNCTION, WriteFunction{&WriteTrampoline}) &&
              SetOption(CURLOPT_WRITEDATA, this);
    if (ok && !caPath_.empty())
        ok = SetOption(CURLOPT_SSL_VERIFYPEER, 1L) && SetOption(CURLOPT_CAINFO, caPath_.c_str());
    ok = ok && SetOption(CURLOPT_NOSIGNAL, 1L);
    // Example: time-outs of 0 and 0 give an 8000 ms connect bound and a 60 s whole-transfer bound.
    const int32_t connectMs = connectTimeoutMs_ != 0 ? connectTimeoutMs_ : kDefaultConnectTimeoutMs;
    const int32_t totalSec = timeoutSec_ != 0 ? timeoutSec_ : kDefaultTimeoutSec;
    ok = ok && SetOption(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs)) &&
         SetOption(CURLOPT_TIMEOUT, static_cast<long>(totalSec));
    // A larger announced length fails the request before any of the body is read; onWrite
    // catches replies that announce none.
    ok = ok && SetOption(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReplyBytes_));
    if (ok && headers_) ok = SetOption(CURLOPT_HTTPHEADER, headers_);
    return ok;
}

bool CCurlHttpBase::freeHeaders() {
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    return true;
}

void CCurlHttpBase::resetReply() {
    cleanup(true);
    reply_.clear();
    replyOverLimit_ = false;
}

bool CCurlHttpBase::initCurl() {
    if (handle_) return true;
    handle_ = curl_easy_init();
    if (handle_) return true;
    setLastError("%s", "Error:无法初始化curlCCurlHttpBase::initCurl");
    return false;
}

bool CCurlHttpBase::initHeaders() {
    if (headers_) return true;
    for (const char* line : kDefaultHeaders) appendHeader(line);
    return true;
}

int CCurlHttpBase::onDebug(CURL* /*handle*/, curl_infotype type, char* data, size_t size) {
    DebugTrace("Type:%d,%s", static_cast<int>(type), AnsiToWide({data, size}).c_str());
    return 0;
}

int CCurlHttpBase::onWrite(char* data, size_t size, size_t count) {
    if (!data) return -1;
    const size_t bytes = size * count;
    // Example: with the 1048576-byte default and 1048000 bytes already kept, a 1000-byte chunk
    // would make 1049000, so the whole chunk is refused and none of it is appended.
    if (reply_.size() + bytes > maxReplyBytes_) {
        // Refusing the chunk aborts the transfer here, before the reply can grow past the limit.
        replyOverLimit_ = true;
        return -1;
    }
    reply_.append(data, bytes);
    return static_cast<int>(bytes);
}

size_t CCurlHttpBase::WriteTrampoline(char* data, size_t size, size_t count, void* object) {
    // A negative result becomes a count libcurl did not hand over, which aborts the transfer.
    return static_cast<size_t>(static_cast<CCurlHttpBase*>(object)->onWrite(data, size, count));
}

int CCurlHttpBase::DebugTrampoline(CURL* handle, curl_infotype type, char* data, size_t size,
                                   void* object) {
    // The object pointer is the one setOptions() stores in CURLOPT_DEBUGDATA, which happens only
    // when verbose_ is 1.
    return static_cast<CCurlHttpBase*>(object)->onDebug(handle, type, data, size);
}
