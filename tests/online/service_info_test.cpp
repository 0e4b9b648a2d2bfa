// The start-up service check against an HTTP server on 127.0.0.1 that records its requests
// and answers with the reply each case scripts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "local_server.h"
#include "online/reply_limit.h"
#include "online/request_signature.h"
#include "online/service_info.h"

namespace {

// A fixed nonce makes the signature in the recorded request path the same on every run.
constexpr char kNonce[] = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
constexpr char kSignKey[] = "k3y-Shared-With-Svc!";

class ServiceInfoTest : public testing::Test {
protected:
    // One server serves the whole suite; tests change only its reply file.
    static void SetUpTestSuite() { server_ = std::make_unique<LocalServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // ASSERT in SetUp skips the test body when the server did not start; Reset then gives each
        // test the same starting profile.
        ASSERT_TRUE(server_->Running());
        Reset();
    }

    void Reset() {
        profile_ = AppProfile{};
        profile_.firstStart = "2";
        profile_.machineId = "0123456789abcdef0123456789abcdef";
        profile_.productCode = "410346001";
        profile_.versionNumber = "346";
        profile_.webSiteAddress = "https://web.example/";
        profile_.customerServiceAddress = "https://kf.example/chat";
        profile_.updateNotes = "old notes";
        profile_.advertisingFlag = -1;  // neither value the check can set
        config_.base = server_->Url("api/");
        config_.signKey = kSignKey;
    }

    // Check copies the returned profile back, so each call starts from the previous call's result
    // and ExpectProfileUnchanged sees what CheckService produced.
    ServiceCheckResult Check(const std::string& reply) {
        server_->SetReply(reply);
        ServiceCheckResult result = CheckService(profile_, config_, kNonce);
        profile_ = result.profile;
        return result;
    }

    // A successful reply with the given "res" members (JSON text of the object's inside).
    ServiceCheckResult CheckRes(const std::string& members) {
        // For example, the members "OlVersion":"346" give the body
        // {"errno":"1000","res":{"OlVersion":"346"}}.
        return Check(R"({"errno":"1000","res":{)" + members + "}}");
    }

    // These are the values Reset sets, plus an empty contact number, so any field the check wrote
    // shows up as a failure.
    void ExpectProfileUnchanged() {
        EXPECT_FALSE(profile_.updateAvailable);
        EXPECT_EQ(profile_.updateNotes, "old notes");
        EXPECT_EQ(profile_.webSiteAddress, "https://web.example/");
        EXPECT_EQ(profile_.customerServiceAddress, "https://kf.example/chat");
        EXPECT_EQ(profile_.contactNumber, "");
        EXPECT_EQ(profile_.advertisingFlag, -1);
    }

    static std::unique_ptr<LocalServer> server_;
    AppProfile profile_;
    ServiceConfig config_;
};

std::unique_ptr<LocalServer> ServiceInfoTest::server_;

TEST(RequestSignature, SignatureIsUpperCaseMd5AndNoncesAreFreshEveryCall) {
    EXPECT_EQ(SignRequest("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(SignRequest(""), "D41D8CD98F00B204E9800998ECF8427E");

    // Many nonces within the same second: all different, all 32 letters and digits.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string nonce = MakeNonce();
        ASSERT_EQ(nonce.size(), 32u);
        EXPECT_EQ(nonce.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789"),
                  std::string::npos);
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(ServiceInfoTest, SendsSignedAddressWithoutTheKey) {
    ServiceCheckResult result = CheckRes(R"("OlVersion":"346")");
    EXPECT_TRUE(result.sent);
    EXPECT_TRUE(result.accepted);
    auto requests = server_->Requests();
    ASSERT_FALSE(requests.empty());
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.method, "GET");
    // MD5 of "install=2&m_id=<id>&nonce_str=<nonce>&version_information=410346001&key=<key>".
    EXPECT_EQ(request.path,
              "/api/Index/UserLogin/DoLoadInfo?install=2&m_id=0123456789abcdef0123456789abcdef"
              "&version_information=410346001&nonce_str=AbCdEfGhIjKlMnOpQrStUvWxYz012345"
              "&sign=EA40CE57F050F0A5951BB03E1DE909A0");
    // The path keeps the request's own order, while the signature covers the keys in byte order
    // with key= appended; the key itself must appear in none of path, headers or body.
    for (const std::string& part : {request.path, request.headers, request.body})
        EXPECT_EQ(part.find(kSignKey), std::string::npos);
}

TEST_F(ServiceInfoTest, EmptyBaseSendsNothingAndChangesNothing) {
    size_t before = server_->Requests().size();
    // With no base nothing is sent, so the log keeps its length and the reply's members change
    // nothing.
    config_.base.clear();
    ServiceCheckResult result = CheckRes(R"("OlVersion":"999","LoadUrl":"ad:1")");
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(server_->Requests().size(), before);
    ExpectProfileUnchanged();
}

TEST_F(ServiceInfoTest, ServerVersionDecidesByteByByte) {
    struct Case {
        const char* server;
        bool offered;
    } cases[] = {{"347", true},   {"346", false}, {"35", true},
                 {"1000", false}, {"346a", true}, {"", false}};
    // Against the local "346" the server text is compared as bytes: "35" is offered because '5'
    // sorts after '4', "1000" is not because '1' sorts before '3', "346a" extends the same prefix,
    // and "" offers nothing; serverVersion keeps the raw text in every case.
    for (const Case& c : cases) {
        profile_.updateAvailable = false;
        ServiceCheckResult result = CheckRes(std::string(R"("OlVersion":")") + c.server + "\"");
        EXPECT_EQ(profile_.updateAvailable, c.offered) << c.server;
        EXPECT_EQ(result.serverVersion, c.server);
    }
    // The flag only ever goes from false to true.
    profile_.updateAvailable = true;
    CheckRes(R"("OlVersion":"345")");
    EXPECT_TRUE(profile_.updateAvailable);
}

// Both the JSON number 1000 and the text "1000" are accepted; a leading zero or space, a fraction,
// another number and non-scalar values are not, and then none of the reply's members are applied.
TEST_F(ServiceInfoTest, OnlyErrnoTextThousandIsSuccess) {
    struct Case {
        const char* errnoJson;
        bool accepted;
    } cases[] = {
        {"1000", true},       {"\"1000\"", true}, {"\"01000\"", false},
        {"\" 1000\"", false}, {"1000.5", false},  {"999", false},
        {"{}", false},        {"[1000]", false},  {"null", false},
    };
    for (const Case& c : cases) {
        // Reset per case, since an accepted reply changes the profile the next case would start
        // from.
        Reset();
        ServiceCheckResult result =
            Check(std::string(R"({"errno":)") + c.errnoJson +
                  R"(,"res":{"OlVersion":"347","UpdateMemo":"new","LoadUrl":"ad:1;qq:5"}})");
        EXPECT_EQ(result.accepted, c.accepted) << c.errnoJson;
        if (c.accepted) {
            EXPECT_TRUE(profile_.updateAvailable);
            EXPECT_EQ(profile_.updateNotes, "new");
            EXPECT_EQ(profile_.advertisingFlag, 1);
        } else {
            ExpectProfileUnchanged();
        }
    }
}

TEST_F(ServiceInfoTest, MalformedRepliesChangeNothingAndNeverCrash) {
    // The replies cover text that is not JSON, wrong top-level types, nesting deeper than the
    // parser allows, and "res" or its members of the wrong type; each must leave the profile as
    // Reset made it.
    const std::string replies[] = {
        "",
        "not json",
        "[1,2]",
        "\"1000\"",
        std::string(5000, '['),  // deeper than the reader's nesting limit
        R"({"errno":"1000","res":[1]})",
        R"({"errno":"1000","res":"347"})",
        R"({"errno":"1000","res":{"OlVersion":{"v":"999"},"UpdateMemo":[1],"LoadUrl":{}}})",
    };
    for (const std::string& reply : replies) {
        Reset();
        Check(reply);
        SCOPED_TRACE(reply.substr(0, 80));
        ExpectProfileUnchanged();
    }
}

TEST_F(ServiceInfoTest, ReplyIsReadUpToItsFirstZeroByte) {
    // A zero byte and more text follow the JSON; only the part before the zero byte is expected to
    // be parsed, so the version still counts.
    Check(std::string(R"({"errno":"1000","res":{"OlVersion":"347"}})") + '\0' + "trailing");
    EXPECT_TRUE(profile_.updateAvailable);
}

TEST_F(ServiceInfoTest, ReplyPastTheLimitChangesNothing) {
    // Padded with spaces, so the first kServiceReplyLimit bytes of the longer reply still parse.
    const std::string json = R"({"errno":"1000","res":{"OlVersion":"347","LoadUrl":"ad:1"}})";
    for (bool chunked : {false, true}) {
        // Each mode gets its own server, with or without its chunked option, since the suite's
        // shared server uses the defaults.
        LocalServer server({.chunked = chunked});
        ASSERT_TRUE(server.Running());
        // One byte over the limit, then exactly the limit: the larger reply is refused with
        // ReplyTooLargeText as its transfer error although the request went out, while the reply
        // at the limit is applied.
        for (size_t size : {kServiceReplyLimit + 1, kServiceReplyLimit}) {
            SCOPED_TRACE(testing::Message() << size << (chunked ? " chunked" : ""));
            Reset();
            config_.base = server.Url("api/");
            server.SetReply(json + std::string(size - json.size(), ' '));
            // CheckService is called directly because Check always uses the shared server.
            ServiceCheckResult result = CheckService(profile_, config_, kNonce);
            profile_ = result.profile;
            EXPECT_TRUE(result.sent);
            if (size > kServiceReplyLimit) {
                EXPECT_FALSE(result.accepted);
                EXPECT_EQ(result.transferError, ReplyTooLargeText(kServiceReplyLimit));
                ExpectProfileUnchanged();
            } else {
                EXPECT_TRUE(result.accepted);
                EXPECT_EQ(result.transferError, "");
                EXPECT_TRUE(profile_.updateAvailable);
                EXPECT_EQ(profile_.advertisingFlag, 1);
            }
        }
    }
}

TEST_F(ServiceInfoTest, MemoCommasBecomeLineBreaks) {
    // Each comma becomes two spaces and a newline, so "a,b,c" gives "a  \nb  \nc"; multi-byte text
    // beside a comma is kept, and an empty memo leaves the notes as they were.
    CheckRes(R"("UpdateMemo":"a,b,c")");
    EXPECT_EQ(profile_.updateNotes, "a  \nb  \nc");
    CheckRes(R"("UpdateMemo":"修复,优化")");
    EXPECT_EQ(profile_.updateNotes, "修复  \n优化");
    CheckRes(R"("UpdateMemo":"")");
    EXPECT_EQ(profile_.updateNotes, "修复  \n优化");
}

TEST_F(ServiceInfoTest, LoadUrlSegmentsSetServiceValues) {
    // LoadUrl is split at ';' into name:value segments, each split only at its first ':'; empty
    // segments and segments without ':' are skipped, unknown names are ignored, and names match
    // without regard to case.
    struct Case {
        const char* loadUrl;
        const char* web;
        const char* kf;
        const char* qq;
        int ad;
    } cases[] = {
        {"", "https://web.example/", "https://kf.example/chat", "", -1},
        {";;ad:1;", "https://web.example/", "https://kf.example/chat", "", 1},
        {"AD:1", "https://web.example/", "https://kf.example/chat", "", 1},
        {"ad:1 ", "https://web.example/", "https://kf.example/chat", "", 0},
        {"ad:", "https://web.example/", "https://kf.example/chat", "", 0},
        {"web", "https://web.example/", "https://kf.example/chat", "", -1},
        {"web:javascript:alert(1)", "https://web.example/", "https://kf.example/chat", "", -1},
        {"kfurl:file:///etc/passwd", "https://web.example/", "https://kf.example/chat", "", -1},
        {"WEB:HTTPS://New.Example/A:b", "https://new.example/a:b", "https://kf.example/chat", "",
         -1},
        {"kfurl:http://kf.new/c?x=1;;qq:12345;other:zz;ad:0", "https://web.example/",
         "http://kf.new/c?x=1", "12345", 0},
    };
    // The table expects ad to become 1 only for the exact value "1" ("1 " and "" give 0), web and
    // kfurl to take only http or https URLs, lower-cased as a whole, and qq to set the contact
    // number.
    for (const Case& c : cases) {
        Reset();
        CheckRes(std::string(R"("LoadUrl":")") + c.loadUrl + "\"");
        SCOPED_TRACE(c.loadUrl);
        EXPECT_EQ(profile_.webSiteAddress, c.web);
        EXPECT_EQ(profile_.customerServiceAddress, c.kf);
        EXPECT_EQ(profile_.contactNumber, c.qq);
        EXPECT_EQ(profile_.advertisingFlag, c.ad);
    }
}

}  // namespace
