/*
 * Serves test-written layouts, resources and skin tables from one in-memory provider, registered
 * with the SApplication singleton on first use, so SApplication must exist first. MakeTestHost
 * wraps a body in host/root XML under a fresh numbered name, then creates the window.
 */
#include "ui_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ui/toolkit/s_application.h"

namespace {

std::shared_ptr<SMemResProvider>& Provider() {
    // The lambda runs only on the first call; later calls return the same provider.
    static std::shared_ptr<SMemResProvider> provider = [] {
        auto p = std::make_shared<SMemResProvider>();
        SApplication::getSingletonPtr()->AddResProvider(p);
        return p;
    }();
    return provider;
}

}  // namespace

void AddTestLayout(const QString& name, const QByteArray& xml) {
    Provider()->Add(QStringLiteral("LAYOUT:") + name, xml);
}

void AddTestResource(const QString& kindColonName, const QByteArray& data) {
    Provider()->Add(kindColonName, data);
}

void AddTestSkins(const QByteArray& skinTableXml) {
    static int count = 0;
    // Each call gets new numbered names, e.g. the second uses "values:testskin2" and
    // "UIDEF:TEST2", so earlier skin tables stay loaded.
    const QString table = QStringLiteral("values:testskin%1").arg(++count);
    const QString uidef = QStringLiteral("UIDEF:TEST%1").arg(count);
    Provider()->Add(table, skinTableXml);
    Provider()->Add(uidef, QStringLiteral("<uidef><skin src=\"%1\"/></uidef>").arg(table).toUtf8());
    SApplication::getSingletonPtr()->LoadUiDefinition(uidef);
}

std::unique_ptr<SHostWnd> MakeTestHost(const QByteArray& rootAttributes, const QByteArray& body,
                                       int width, int height) {
    static int count = 0;
    const QString name = QStringLiteral("TEST_HOST_%1").arg(++count);
    AddTestLayout(name, "<host width=\"" + QByteArray::number(width) + "\" height=\"" +
                            QByteArray::number(height) + "\"><root " + rootAttributes + ">" + body +
                            "</root></host>");
    auto host = std::make_unique<SHostWnd>(name);
    // A failed Create yields nullptr, which callers must check.
    if (!host->Create()) return nullptr;
    return host;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Checked once more so a condition met right at the timeout still counts.
    return done();
}
