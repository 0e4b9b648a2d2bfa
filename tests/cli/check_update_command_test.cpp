// pelicap check-update against a local service: what it prints, that the signing key never
// leaves, and that the service's texts reach the terminal escaped.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "local_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

TEST(CheckUpdateCommand, PrintsWhatTheServiceOffers) {
    TempDir dir;
    LocalServer server;
    ASSERT_TRUE(server.Running());
    // Errno 1000 with a version makes an update available; LoadUrl is split at ';' into name:value
    // pairs, each printed on its own line.
    server.SetReply(R"({"errno":"1000","res":{"OlVersion":"347","UpdateMemo":"fix a,fix b",)"
                    R"("LoadUrl":"web:https://web.example/;qq:777;ad:1"}})");
    const std::map<std::string, std::string> env = {
        {"XDG_DATA_HOME", dir.Path()},
        {"HOME", dir.Path()},
        {"PELICAP_SERVICE_INI", dir.File("service.ini")},
    };
    // The ini supplies the base address, the signing key and kf_url; kf_url is printed as the
    // kfurl line between web and qq.
    WriteFileText(dir.File("service.ini"), "[Service]\nbase = " + server.Url("api/") +
                                               "\nsign_key = k3y-Shared-With-Svc!\n"
                                               "kf_url = https://kf.example/\n");
    ProcessResult offered = RunProcess({BinFolder() + "/pelicap", "check-update"}, env, 60);
    EXPECT_EQ(offered.exitCode, 0) << offered.err;
    // The memo's comma comes out as two spaces and an escaped line break, so the notes stay on one
    // line.
    EXPECT_EQ(offered.out,
              "update available: yes\nserver version: 347\nupdate notes: fix a  \\nfix b\n"
              "web: https://web.example/\nkfurl: https://kf.example/\nqq: 777\nad: 1\n");
    ASSERT_EQ(server.Requests().size(), 1u);
    // The request must carry a sign parameter, while the key itself must never appear in the
    // request path.
    EXPECT_NE(server.Requests()[0].path.find("&sign="), std::string::npos);
    EXPECT_EQ(server.Requests()[0].path.find("k3y-Shared-With-Svc!"), std::string::npos);

    // Without a base address nothing is sent and nothing is offered.
    WriteFileText(dir.File("service.ini"), "[Service]\nbase =\n");
    ProcessResult none = RunProcess({BinFolder() + "/pelicap", "check-update"}, env, 60);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_NE(none.out.find("update available: no\n"), std::string::npos);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CheckUpdateCommand, PrintsServiceTextsEscapedOneLinePerValue) {
    TempDir dir;
    LocalServer server;
    ASSERT_TRUE(server.Running());
    // Clear-screen and colour sequences, BEL, CR, LF, the C1 CSI (U+009B), a byte that is not
    // UTF-8, and Chinese text that must come through untouched.
    server.SetReply(
        "{\"errno\":\"1000\",\"res\":{\"OlVersion\":\"347\xff\\u001b[2J\","
        R"("UpdateMemo":"清屏\u001b[2J响铃\u0007,回车\r换行\n结束\\",)"
        R"("LoadUrl":"web:https://web.example/\u001b[31m;qq:77\r\n7;)"
        R"(kfurl:https://kf.example/\u009b2J;ad:1"}})");
    // There is no kf_url here, so the kfurl line must come from the LoadUrl entry.
    WriteFileText(dir.File("service.ini"), "[Service]\nbase = " + server.Url("api/") +
                                               "\nsign_key = k3y-Shared-With-Svc!\n");
    ProcessResult result = RunProcess({BinFolder() + "/pelicap", "check-update"},
                                      {{"XDG_DATA_HOME", dir.Path()},
                                       {"HOME", dir.Path()},
                                       {"PELICAP_SERVICE_INI", dir.File("service.ini")}},
                                      60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Control characters and the non-UTF-8 byte appear as backslash escapes, a backslash is
    // doubled, and the Chinese text passes through unchanged, with each value on a single line.
    EXPECT_EQ(result.out,
              "update available: yes\n"
              R"(server version: 347\xff\x1b[2J)"
              "\n"
              R"(update notes: 清屏\x1b[2J响铃\x07  \n回车\r换行\n结束\\)"
              "\n"
              R"(web: https://web.example/\x1b[31m)"
              "\n"
              R"(kfurl: https://kf.example/\u009b2j)"
              "\n"
              R"(qq: 77\r\n7)"
              "\n"
              "ad: 1\n");
}

}  // namespace
