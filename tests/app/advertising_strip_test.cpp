// The advertising strip of the main window against a local service on 127.0.0.1: the service
// check answers "ad:1", the window loads the signed page at Index/advertising into its bottom
// strip through the real libwke.so (Qt WebEngine), a click on the page's link reaches the real
// libadv.so, which opens the address through the desktop opener (a stand-in on PATH), and the
// page receives the outcome through adStatus.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "app_test_env.h"
#include "local_server.h"
#include "online/service_config.h"
#include "online/service_info.h"
#include "support/process.h"
#include "ui/toolkit/s_wke_webkit.h"
#include "ui/toolkit/wke_library.h"

namespace {

constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00;

bool SpinUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(20);
    }
    return true;
}

QRgb Pixel(SWindow& strip, int x, int y) { return strip.grab().toImage().pixel(x, y); }

// A red page that is one link over its whole area; the link hands its address and two texts of
// its own to adClick, and adStatus('opened') turns the page green.
const char kAdvertisingPage[] =
    "<html><body style='margin:0'>"
    "<a id=ad href='#' style='display:block;position:absolute;left:0;top:0;right:0;bottom:0;"
    "background:#ff0000' onclick=\"adClick('https://shop.example/offer?id=7','banner','strip');"
    "return false\"></a><script>function adStatus(s){document.getElementById('ad').style."
    "background=s=='opened'?'#00ff00':'#0000ff';}</script></body></html>";

class AdvertisingStripTest : public AppTest {};

TEST_F(AdvertisingStripTest, TheServicesPageShowsInTheStripAndItsClicksOpenTheirAddress) {
    LocalServer service;
    ASSERT_TRUE(service.Running());
    service.SetReplyFor("/api/Index/UserLogin/DoLoadInfo",
                        R"({"errno":"1000","res":{"OlVersion":"1","LoadUrl":"ad:1"}})");
    service.SetReplyFor("/api/Index/advertising", kAdvertisingPage);
    WriteFileText(home.File("service.ini"),
                  "[Service]\nbase = " + service.Url("api/") + "\nsign_key = k3y\n");
    setenv("PELICAP_SERVICE_INI", home.File("service.ini").c_str(), 1);
    // The desktop opener: a stand-in that notes what it was asked to open.
    ASSERT_EQ(mkdir(home.File("bin").c_str(), 0755), 0);
    const std::string opener = home.File("bin/xdg-open");
    WriteFileText(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    setenv("PATH", (home.File("bin") + ":/usr/bin:/bin").c_str(), 1);

    // As start-up does: the window shows what the service check answered.
    const ServiceCheckResult check = CheckService(profile, TheServiceConfig(), "n0nce");
    ASSERT_TRUE(check.accepted);
    ASSERT_EQ(check.profile.advertisingFlag, 1);
    profile = check.profile;
    {
        auto window = OpenMainWindow();
        auto* strip = dynamic_cast<SWkeWebkit*>(window->FindChildByName(QStringLiteral("ui_ad")));
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(Wke(), nullptr) << "libwke.so did not load";
        ASSERT_TRUE(SpinUntil([&] { return Pixel(*strip, 5, 5) == kRed; }))
            << std::hex << Pixel(*strip, 5, 5);

        // The page was asked for with the signed query.
        bool pageAsked = false;
        for (const RecordedRequest& request : service.Requests())
            if (request.path.rfind("/api/Index/advertising?m_id=", 0) == 0)
                pageAsked = request.path.find("&sign=") != std::string::npos &&
                            request.path.find("k3y") == std::string::npos;
        EXPECT_TRUE(pageAsked);

        // Chromium drops input for a short while after a page's first frame: the click is
        // repeated until the page hears back from the library.
        const QPoint middle(strip->width() / 2, strip->height() / 2);
        EXPECT_TRUE(SpinUntil([&] {
            QTest::mouseClick(strip, Qt::LeftButton, {}, middle);
            QTest::qWait(100);
            return Pixel(*strip, 5, 5) == kGreen;
        })) << std::hex << Pixel(*strip, 5, 5);
        ASSERT_TRUE(SpinUntil([&] { return ReadFileText(opener + ".args") != ""; }, 10000));
        const std::string asked = ReadFileText(opener + ".args");
        EXPECT_EQ(asked.substr(0, asked.find('\n') + 1), "https://shop.example/offer?id=7\n");
    }
    // Qt WebEngine ends while the application object still exists.
    WkeLibraryEnd();
}

}  // namespace
