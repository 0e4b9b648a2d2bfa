// The web view strip and the advertising bridge in this process, on Qt's offscreen platform: a
// page served by the test's own HTTP server on 127.0.0.1 rendered by the real libwke.so (Qt
// WebEngine) into a wkeWebkit control and sampled, clicks reaching the page, adClick reaching
// the real libadv.so and its status coming back into the page. Every case runs as a process of
// its own (gtest_discover_tests), so the case that checks that nothing starts is not affected
// by the others. Chromium's sandbox is switched off by libwke itself where it cannot run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/app/advertise_ui.h"
#include "ui/toolkit/s_host_wnd.h"
#include "ui/toolkit/s_wke_webkit.h"
#include "ui/toolkit/wke_library.h"

namespace {

constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff;

// Serves one page for every request, as HTTP/1.0.
class PageServer {
public:
    explicit PageServer(QByteArray html) : html_(std::move(html)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(html_.size()) + "\r\n\r\n" + html_);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                 &QObject::deleteLater);
            }
        });
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QByteArray html_;
};

// Runs the event loop until `done` or 20 seconds pass.
bool SpinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QTest::qWait(20);
    }
    return true;
}

// The strip's pixel at `x`, `y` as the window would show it.
QRgb Pixel(SWkeWebkit& strip, int x, int y) {
    return strip.grab().toImage().pixel(x, y);
}

bool EngineLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

int WebEngineChildren() {
    int count = 0;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() > 3 && fields[1] == "(QtWebEngineProc)" && fields[3] == self.toUtf8())
            ++count;
    }
    return count;
}

// A host window that runs the bridge's scripts in its strip, as the main window does.
class StripHost : public SHostWnd {
public:
    StripHost() : SHostWnd(QStringLiteral("LAYOUT:XML_ABOUT")) {}
    SWkeWebkit* strip = nullptr;

protected:
    bool OnMessage(unsigned msg, WPARAM, LPARAM lParam, LRESULT& result) override {
        if (msg != WM_COPYDATA) return false;
        const QString& script = *reinterpret_cast<const QString*>(lParam);
        Wke()->wkeRunJSW(strip->GetWebView(), script.toUtf8().constData());
        result = 1;
        return true;
    }
};

class WebViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Wke(), nullptr) << "libwke.so did not load from " << BinFolder();
        strip_.resize(200, 40);
        strip_.show();
    }

    // Loads `html` and waits until the pixel at 10, 10 is `color`.
    void LoadAndWait(PageServer& server, QRgb color) {
        strip_.SetAttribute(QStringLiteral("url"), server.Url());
        ASSERT_TRUE(SpinUntil([&] { return Pixel(strip_, 10, 10) == color; }))
            << std::hex << Pixel(strip_, 10, 10);
    }

    // The advertising bridge over the library in `folder`, attached to the strip as the main
    // window attaches it; null (with a failure) when the library did not load.
    std::unique_ptr<CBLLAdvertiseUI> Bridge(const std::string& folder,
                                            IBLLAdvertiseUI* ui = nullptr) {
        if (!host_.Create()) ADD_FAILURE() << "the host window was not made";
        host_.strip = &strip_;
        auto bridge = std::make_unique<CBLLAdvertiseUI>(folder);
        if (!bridge->Loaded()) {
            ADD_FAILURE() << "libadv.so did not load from " << folder;
            return nullptr;
        }
        bridge->SetAdView(&strip_);
        bridge->SetOwnerWindow(&host_);
        bridge->SetUiCallback(ui);
        EXPECT_TRUE(bridge->BindScript());
        return bridge;
    }

    void Run(const char* script) { Wke()->wkeRunJSW(strip_.GetWebView(), script); }

    SWkeWebkit strip_;
    StripHost host_;
};

// Left halves red, a click on the right half (control-relative x > 100) turns the page green,
// one on the left half blue.
const QByteArray kClickPage =
    "<html><body style='margin:0;background:#ff0000'><script>"
    "document.addEventListener('mousedown',function(e){document.body.style.background="
    "e.clientX>100&&e.clientY>20?'#00ff00':'#0000ff';});</script></body></html>";

TEST_F(WebViewTest, AnEmptyAddressStartsNoWebEngine) {
    strip_.SetAttribute(QStringLiteral("url"), QString());
    QTest::qWait(300);
    ASSERT_NE(strip_.GetWebView(), nullptr);  // the view exists, the engine does not
    EXPECT_FALSE(EngineLoaded());
    EXPECT_EQ(WebEngineChildren(), 0);
    EXPECT_EQ(Wke()->wkeGetViewDC(strip_.GetWebView()), nullptr);
}

TEST_F(WebViewTest, ALocalPageRendersIntoTheStrip) {
    PageServer server(kClickPage);
    LoadAndWait(server, kRed);
    EXPECT_TRUE(EngineLoaded());
    EXPECT_EQ(Pixel(strip_, 190, 35), kRed);
}

// Chromium drops input for a short while after a page's first frame, so the first click is
// repeated until the page answers; after that one click is enough.
TEST_F(WebViewTest, AClickReachesThePageAtControlRelativeCoordinates) {
    PageServer server(kClickPage);
    LoadAndWait(server, kRed);
    EXPECT_TRUE(SpinUntil([&] {
        QTest::mouseClick(&strip_, Qt::LeftButton, {}, QPoint(150, 30));
        QTest::qWait(50);
        return Pixel(strip_, 10, 10) == kGreen;
    })) << std::hex << Pixel(strip_, 10, 10);
    QTest::mouseClick(&strip_, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(SpinUntil([&] { return Pixel(strip_, 10, 10) == kBlue; }))
        << std::hex << Pixel(strip_, 10, 10);
}

// Typed keys reach a focused field once each, shifted ones too: the key-down carries no text,
// the character follows on its own, control keys carry theirs with the key.
TEST_F(WebViewTest, TypedTextReachesAFocusedFieldOnce) {
    PageServer server(
        "<html><body style='margin:0;background:#ff0000'><input id=f style='position:absolute;"
        "left:120px;top:0;width:80px;height:40px;border:0'><script>var f=document.getElementById('f');"
        "f.addEventListener('input',function(){document.body.style.background="
        "f.value=='aB1'?'#00ff00':'#0000ff';});"
        "f.addEventListener('focus',function(){document.body.style.background='#ffffff';});"
        "</script></body></html>");
    LoadAndWait(server, kRed);
    // A click on the field (the right part of the strip) focuses it once input flows.
    ASSERT_TRUE(SpinUntil([&] {
        QTest::mouseClick(&strip_, Qt::LeftButton, {}, QPoint(160, 20));
        QTest::qWait(50);
        return Pixel(strip_, 10, 10) == 0xffffffff;
    })) << std::hex << Pixel(strip_, 10, 10);
    QTest::keyClick(&strip_, Qt::Key_A);
    // Shift+B as a keyboard sends it: Shift down, B with its text "B", Shift up (QTest's own
    // key clicks give B the text "b" whatever the modifiers).
    QTest::sendKeyEvent(QTest::Click, &strip_, Qt::Key_B, QStringLiteral("B"), Qt::ShiftModifier);
    QTest::keyClick(&strip_, Qt::Key_1);
    EXPECT_TRUE(SpinUntil([&] { return Pixel(strip_, 10, 10) != 0xffffffff; }));
    QTest::qWait(300);
    EXPECT_EQ(Pixel(strip_, 10, 10), kGreen) << std::hex << Pixel(strip_, 10, 10);
}

TEST(WebViewCursor, KindsMapToTheirCursors) {
    const std::pair<int, Qt::CursorShape> cases[] = {
        {0, Qt::ArrowCursor},       {1, Qt::CrossCursor},      {2, Qt::PointingHandCursor},
        {3, Qt::IBeamCursor},       {15, Qt::SizeHorCursor},   {18, Qt::SizeVerCursor},
        {12, Qt::SizeBDiagCursor},  {17, Qt::SizeFDiagCursor}, {29, Qt::SizeAllCursor},
        {30, Qt::ArrowCursor},      {-1, Qt::ArrowCursor}};
    for (const auto& [kind, shape] : cases) EXPECT_EQ(SWkeWebkit::CursorForKind(kind), shape) << kind;
}

TEST(AdvertiseBridge, StatusTextCannotLeaveTheScriptsString) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("opened"), QStringLiteral("adStatus('opened')")},
        {QStringLiteral("');alert(1);//"), QStringLiteral("adStatus('\\u0027);alert(1);//')")},
        {QStringLiteral("a\\'b"), QStringLiteral("adStatus('a\\u005c\\u0027b')")},
        {QString::fromUtf8("x\ny\u2028</script>"),
         QStringLiteral("adStatus('x\\u000ay\\u2028\\u003c/script\\u003e')")},
        {QString::fromUtf8("已打开"), QString::fromUtf8("adStatus('已打开')")}};
    for (const auto& [status, script] : cases)
        EXPECT_EQ(CBLLAdvertiseUI::StatusScript(status), script) << status.toStdString();
}

// The page's adClick reaches libadv, which opens http(s) addresses through xdg-open (a stand-in
// on PATH that notes its arguments) and answers through OnAdStatus into the page's adStatus.
TEST_F(WebViewTest, AdClickReachesTheLibraryAndItsStatusReachesThePage) {
    TempDir dir;
    mkdir(dir.File("bin").c_str(), 0755);
    const std::string opener = dir.File("bin/xdg-open");
    WriteFileText(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
    chmod(opener.c_str(), 0755);
    setenv("PATH", (dir.File("bin") + ":/usr/bin:/bin").c_str(), 1);

    const auto bridge = Bridge(BinFolder());
    ASSERT_TRUE(bridge);

    PageServer server(
        "<html><body style='margin:0;background:#ff0000'><script>"
        "function adStatus(s){document.body.style.background="
        "s=='opened'?'#00ff00':s=='refused'?'#0000ff':'#ffffff';}</script></body></html>");
    LoadAndWait(server, kRed);

    Run("adClick('', 'https://empty.example/', 'x')");  // nothing forwarded, no status
    Run("adClick('https://ad.example/p?q=1&r=2', 'banner', 'left')");
    EXPECT_TRUE(SpinUntil([&] { return Pixel(strip_, 10, 10) == kGreen; }))
        << std::hex << Pixel(strip_, 10, 10);
    EXPECT_TRUE(SpinUntil([&] { return ReadFileText(opener + ".args") != ""; }));
    Run("adClick('file:///etc/passwd')");
    EXPECT_TRUE(SpinUntil([&] { return Pixel(strip_, 10, 10) == kBlue; }))
        << std::hex << Pixel(strip_, 10, 10);
    QTest::qWait(200);
    EXPECT_EQ(ReadFileText(opener + ".args"), "https://ad.example/p?q=1&r=2\n");
}

// What the page's adClick passes, as the library gets it (a stand-in libadv.so that notes its
// calls): the window's user first, then the three texts untouched; an empty address forwards
// nothing; missing texts arrive empty.
TEST_F(WebViewTest, AdClickHandsTheLibraryAllThreeTexts) {
    TempDir dir;
    setenv("FAKE_ADV_LOG", dir.File("calls").c_str(), 1);
    struct User : IBLLAdvertiseUI {
        void PrepareAdClick(CBLLAdvertiseUI* bridge) override { bridge->Manager()->setUser("u1"); }
    } user;
    const auto bridge = Bridge(PELICAP_PLUGINS_TEST_BIN "/fake_adv", &user);
    ASSERT_TRUE(bridge);

    PageServer server(
        "<html><body style='margin:0;background:#ff0000'><script>"
        "function adStatus(s){document.body.style.background=s=='noted'?'#00ff00':'#0000ff';}"
        "</script></body></html>");
    LoadAndWait(server, kRed);
    Run("adClick('', 'lost', 'too')");
    Run("adClick('https://ad.example/?a=1&b=\\u5e7f', '横幅 banner', 'left \\\\ \"right\"')");
    ASSERT_TRUE(SpinUntil([&] { return Pixel(strip_, 10, 10) == kGreen; }))
        << std::hex << Pixel(strip_, 10, 10);
    Run("adClick('https://only.example/')");
    ASSERT_TRUE(SpinUntil([&] {
        return ReadFileText(dir.File("calls")).find("only.example") != std::string::npos;
    }));
    EXPECT_EQ(ReadFileText(dir.File("calls")),
              "user|u1||\n"  // the empty address: the user is set, nothing is forwarded
              "user|u1||\n"
              "click|https://ad.example/?a=1&b=\xe5\xb9\xbf|\xe6\xa8\xaa\xe5\xb9\x85 banner|"
              "left \\ \"right\"\n"
              "user|u1||\n"
              "click|https://only.example/||\n");
    unsetenv("FAKE_ADV_LOG");
}

// The program beside no libadv.so: one message, exit code 0, no window.
TEST(AdvertiseLibrary, AMissingLibraryShowsItsMessageAndEndsWithZero) {
    TempDir dir;
    mkdir(dir.File("run").c_str(), 0700);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(BinFolder() + "/pelicap"),
                            QString::fromStdString(dir.File("pelicap"))));
    const ProcessResult result =
        RunProcess({dir.File("pelicap")},
                   {{"HOME", dir.Path()}, {"XDG_DATA_HOME", dir.File("data")},
                    {"XDG_RUNTIME_DIR", dir.File("run")}, {"QT_QPA_PLATFORM", "offscreen"},
                    {"PELICAP_AUDIO_HOST", "portaudio"}},
                   60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("pelicap: 提示: 错误:无法加载adv模块,请重新安装程序\n"),
              std::string::npos)
        << result.err;
}

// Qt WebEngine ends while the application object of the shared test main still exists.
class WebViewLibraryEnd : public testing::Environment {
public:
    void TearDown() override { WkeLibraryEnd(); }
};
const testing::Environment* const kWebViewLibraryEnd =
    testing::AddGlobalTestEnvironment(new WebViewLibraryEnd);

}  // namespace
