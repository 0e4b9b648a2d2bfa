// The request objects and OneShotHttp against HTTP and HTTPS servers on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "local_server.h"
#include "online/curl_http_post.h"
#include "online/curl_http_query.h"
#include "online/one_shot_http.h"
#include "online/reply_limit.h"
#include "support/temp_dir.h"

namespace {

// Limits every request of these tests; none of them should come near it.
constexpr int32_t kTimeoutSec = 10;

// A loopback port that nothing listens on.
int ClosedPort() {
    // Binding to port 0 lets the kernel choose a free loopback port; getsockname reads it back and
    // closing the socket leaves nothing listening there.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The highest resident size this process has reached, in bytes.
long PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is counted in kilobytes on Linux, hence the factor of 1024.
    return usage.ru_maxrss * 1024L;
}

// The query's arguments are the address, the CA file, a number left at 0, the timeout in seconds
// and the verbose level.
TEST(CurlHttp, GetSendsFixedHeadersAndSecondPerformReusesHandleWithFreshReply) {
    LocalServer server;
    ASSERT_TRUE(server.Running());
    server.SetReply("first body");
    CCurlHttpQuery query(server.Url("a?x=1"), "", 0, kTimeoutSec, 0);
    ASSERT_TRUE(query.perform()) << query.getLastError();
    EXPECT_EQ(query.reply(), "first body");
    // Kept to show that the second perform reuses the same libcurl handle.
    CURL* handle = query.handle();

    server.SetReply("second");
    query.setUrl(server.Url("b"));
    ASSERT_TRUE(query.perform()) << query.getLastError();
    // The reply holds only the new body, so each perform clears the previous reply instead of
    // appending.
    EXPECT_EQ(query.reply(), "second");
    EXPECT_EQ(query.handle(), handle);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/a?x=1");
    EXPECT_EQ(requests[1].path, "/b");
    // Each request carries the same Accept and User-Agent headers; the recorded headers end each
    // line with "\n".
    for (const RecordedRequest& request : requests) {
        EXPECT_NE(request.headers.find("Accept: text/html,application/xhtml+xml,application/"
                                       "xml;q=0.9,image/webp,image/apng,*/*;q=0.8\n"),
                  std::string::npos);
        EXPECT_NE(request.headers.find("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) "
                                       "AppleWebKit/537.36 (KHTML, like Gecko) "
                                       "Chrome/69.0.3497.100 Safari/537.36\n"),
                  std::string::npos);
    }

    // cleanup(false) drops the handle; the next request makes a new one.
    query.cleanup(false);
    // After cleanup(false) the handle is null, and perform creates a new one and still gets the
    // reply.
    EXPECT_EQ(query.handle(), nullptr);
    ASSERT_TRUE(query.perform());
    EXPECT_EQ(query.reply(), "second");
}

// The server answers 404 with a body; perform still reports success and an empty error, so an HTTP
// error status is no transfer failure.
TEST(CurlHttp, PostSendsBodyAsFormAndErrorStatusWithBodyCountsAsSuccess) {
    LocalServer server({.status = 404});
    ASSERT_TRUE(server.Running());
    server.SetReply("not here");
    CCurlHttpPost post(server.Url("DoLoadLog.php"), "", 0, kTimeoutSec, 0);
    post.setPostData("a=1&b=%E5+x");
    ASSERT_TRUE(post.perform()) << post.getLastError();
    EXPECT_EQ(post.reply(), "not here");
    EXPECT_STREQ(post.getLastError(), "");

    std::string reply = "kept:";
    // OneShotHttp appends to the given string: "kept:" stays and the second call adds its body
    // after the first.
    EXPECT_EQ(OneShotHttp::Instance().PostRequest(server.Url("one"), "k=v", reply), CURLE_OK);
    EXPECT_EQ(reply, "kept:not here");
    EXPECT_EQ(OneShotHttp::Instance().GetRequest(server.Url("two"), reply), CURLE_OK);
    EXPECT_EQ(reply, "kept:not herenot here");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    // The body reaches the server byte for byte, with "%E5" and "+" left as given.
    EXPECT_EQ(requests[0].body, "a=1&b=%E5+x");
    EXPECT_NE(requests[0].headers.find("Content-Type: application/x-www-form-urlencoded\n"),
              std::string::npos);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "k=v");
    EXPECT_EQ(requests[2].method, "GET");
}

// Only the test CA file succeeds; another CA file and the system store both fail certificate
// verification.
TEST(CurlHttp, TlsVerifiesAgainstTheGivenCaFileOrTheDefaultStore) {
    ASSERT_TRUE(TestCertificates().ok);
    LocalServer server({.tls = true});
    ASSERT_TRUE(server.Running());
    server.SetReply("secret page");
    // The expected error is libcurl's own text for that code.
    const std::string peerFailed = curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
    struct Case {
        std::string caPath;
        bool succeeds;
    } cases[] = {
        {TestCertificates().caFile, true},
        {TestCertificates().otherCaFile, false},
        {"", false},  // the system's CA store does not know the test CA
    };
    for (const Case& c : cases) {
        CCurlHttpQuery query(server.Url("tls"), c.caPath, 0, kTimeoutSec, 0);
        EXPECT_EQ(query.perform(), c.succeeds) << c.caPath;
        // On failure the reply stays empty and the error is libcurl's text.
        EXPECT_EQ(query.reply(), c.succeeds ? "secret page" : "");
        EXPECT_EQ(query.getLastError(), c.succeeds ? "" : peerFailed);

        std::string reply;
        EXPECT_EQ(OneShotHttp::Instance().SecurePostRequest(server.Url("tls"), "", reply, c.caPath),
                  c.succeeds ? CURLE_OK : CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(reply, c.succeeds ? "secret page" : "");
    }
    // Without a CA file the default store is used and fails; a failed request leaves the caller's
    // reply untouched.
    std::string reply = "unchanged";
    EXPECT_EQ(OneShotHttp::Instance().SecureGetRequest(server.Url("tls"), reply),
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(reply, "unchanged");
    // Two requests reached the server, the two that succeeded with the test CA; failed handshakes
    // send no request.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(CurlHttp, FailedTransfersReportLibcurlText) {
    LocalServer silent({.silent = true});
    ASSERT_TRUE(silent.Running());
    // The silent server accepts but never answers, so the one-second timeout ends the transfer
    // with OPERATION_TIMEDOUT.
    CCurlHttpQuery stalled(silent.Url("never"), "", 2000, 1, 0);
    EXPECT_FALSE(stalled.perform());
    EXPECT_STREQ(stalled.getLastError(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));

    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    // Nothing listens on ClosedPort, so the connection is refused.
    CCurlHttpQuery refused(closed, "", 2000, kTimeoutSec, 0);
    EXPECT_FALSE(refused.perform());
    EXPECT_STREQ(refused.getLastError(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
    std::string reply = "unchanged";
    EXPECT_EQ(OneShotHttp::Instance().SecureGetRequest(closed, reply), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(reply, "unchanged");
}

TEST(CurlHttp, ProxyIsUsedWhenSetAndClearedWhenEmpty) {
    LocalServer server;
    ASSERT_TRUE(server.Running());
    server.SetReply("via");
    // The ".invalid" host never resolves, so a reply proves the request went through the proxy,
    // which receives the full address as its path.
    CCurlHttpQuery query("http://pelicap.invalid/through", "", 0, kTimeoutSec, 0);
    query.setProxy(server.Url());
    ASSERT_TRUE(query.perform()) << query.getLastError();
    EXPECT_EQ(query.reply(), "via");

    // An empty proxy clears it, and the next request goes straight to the server with a relative
    // path.
    query.setProxy("");
    query.setUrl(server.Url("direct"));
    ASSERT_TRUE(query.perform()) << query.getLastError();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "http://pelicap.invalid/through");  // a proxy request
    EXPECT_EQ(requests[1].path, "/direct");
}

TEST(CurlHttp, OnlyVerboseOneTracesTheExchange) {
    LocalServer server;
    ASSERT_TRUE(server.Running());
    TempDir dir;
    // The trace variable stays set for the whole loop, so only the verbose level decides whether a
    // trace appears.
    setenv("PELICAP_TRACE", "1", 1);
    for (uint8_t verbose : {0, 1, 2, 255}) {
        // The trace goes to standard error; catch it in a file for this request.
        const std::string file = dir.File("trace" + std::to_string(verbose));
        // Standard error is saved with dup and pointed at a file for one request, then restored,
        // so each verbose level gets its own trace file.
        int saved = dup(2), target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(target, 2);
        CCurlHttpQuery query(server.Url("traced"), "", 0, kTimeoutSec, verbose);
        bool ok = query.perform();
        dup2(saved, 2);
        close(saved);
        close(target);
        EXPECT_TRUE(ok);
        // The trace counts as present if it shows the request line of this GET.
        const bool traced = ReadFileText(file).find("Type:2,GET /traced") != std::string::npos;
        EXPECT_EQ(traced, verbose == 1) << int(verbose);
    }
    unsetenv("PELICAP_TRACE");
}

TEST(CurlHttp, ReplyPastTheLimitFailsWhetherOrNotItsLengthIsAnnounced) {
    struct Case {
        size_t limit;  // 0: the client's default
        bool chunked;  // the server announces no length, so only the received bytes tell
    } cases[] = {{0, false}, {0, true}, {100, false}, {100, true}};
    for (const Case& c : cases) {
        const size_t limit = c.limit ? c.limit : kDefaultMaxReplyBytes;
        LocalServer server({.chunked = c.chunked});
        ASSERT_TRUE(server.Running());
        CCurlHttpQuery query(server.Url("big"), "", 0, kTimeoutSec, 0);
        if (c.limit) query.setMaxReplyBytes(c.limit);
        // Over the limit first: the same object then takes replies that fit.
        for (size_t size : {limit + 1, limit, limit - 1}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << (c.chunked ? " chunked" : "")
                                            << ", reply " << size);
            const bool fits = size <= limit;
            server.SetReply(std::string(size, 'r'));
            EXPECT_EQ(query.perform(), fits);
            if (fits) {
                EXPECT_EQ(query.reply().size(), size);
            } else {
                EXPECT_EQ(query.getLastError(), ReplyTooLargeText(limit));
                // An aborted reply keeps at most the limit's worth of bytes.
                EXPECT_LE(query.reply().size(), limit);
            }

            std::string reply;
            // With a limit the overload taking it is called; otherwise the default applies, as in
            // the query.
            int code = c.limit
                           ? OneShotHttp::Instance().GetRequest(server.Url("big"), reply, c.limit)
                           : OneShotHttp::Instance().GetRequest(server.Url("big"), reply);
            // A reply past the limit gives CURLE_FILESIZE_EXCEEDED, with or without an announced
            // length.
            EXPECT_EQ(code, fits ? CURLE_OK : CURLE_FILESIZE_EXCEEDED);
            if (fits)
                EXPECT_EQ(reply.size(), size);
            else
                EXPECT_LE(reply.size(), limit);
        }
    }
}

TEST(CurlHttp, HugeReplyIsAbortedAtTheLimitWithoutGrowingTheProcess) {
    // Streamed without a length, so nothing but the bytes themselves can stop it.
    constexpr int64_t kHugeBytes = int64_t{128} << 20;
    LocalServer server({.fillerBytes = kHugeBytes});
    ASSERT_TRUE(server.Running());
    const long peakBefore = PeakResidentBytes();

    CCurlHttpQuery query(server.Url("huge"), "", 0, kTimeoutSec, 0);
    EXPECT_FALSE(query.perform());
    EXPECT_EQ(query.getLastError(), ReplyTooLargeText(kDefaultMaxReplyBytes));
    EXPECT_LE(query.reply().size(), kDefaultMaxReplyBytes);
    // The capacity bound shows the buffer never grew much past the limit while the bytes streamed
    // in.
    EXPECT_LE(query.reply().capacity(), 2 * kDefaultMaxReplyBytes);

    std::string reply;
    EXPECT_EQ(OneShotHttp::Instance().SecureGetRequest(server.Url("huge"), reply),
              CURLE_FILESIZE_EXCEEDED);
    EXPECT_LE(reply.size(), kDefaultMaxReplyBytes);
    EXPECT_LE(reply.capacity(), 2 * kDefaultMaxReplyBytes);

    // Neither request held more than a few times the limit at any moment.
    EXPECT_LT(PeakResidentBytes() - peakBefore, 32L << 20);
}

}  // namespace
