/*
 * Renders a layout to an image, for saving as PNG. Known layouts get a scene that builds their
 * dialog with sample texts; any other name gets a plain SHostWnd. RenderSnapshot creates the
 * window, sends WM_INITDIALOG, shows it without activation, lets pending events run, grabs its
 * picture and then destroys it.
 */
#include "ui/snapshot.h"

#include <QCoreApplication>
#include <map>

#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/dialogs/tip_clo_dlg.h"
#include "ui/dialogs/tip_dlg.h"

namespace {

// The close dialog writes its answer here; a snapshot never confirms it.
bool g_snapshotMinimise = true;

// A function-local static, so the table is built on first use and RegisterSnapshotScene can add or
// replace entries before any render.
std::map<QString, SnapshotScene>& Scenes() {
    static std::map<QString, SnapshotScene> scenes = {
        {QStringLiteral("XML_TIP"),
         [] {
             // The message a finished recording shows.
             auto dlg =
                 std::make_unique<TipDlg>(QString(), QStringLiteral("录音已经完成！"), QString(),
                                          QString(), QStringLiteral("前往录音文件位置"),
                                          QStringLiteral("取消"), QStringLiteral("提示"));
             dlg->SetSingleButton(true);
             return std::unique_ptr<SHostWnd>(std::move(dlg));
         }},
        {QStringLiteral("XML_CLOSE"),
         [] {
             return std::unique_ptr<SHostWnd>(
                 std::make_unique<TipCloDlg>(QStringLiteral("确定"), QStringLiteral("取消"),
                                             QStringLiteral("Zarvo录音"), g_snapshotMinimise));
         }},
        {QStringLiteral("XML_ABOUT"),
         [] {
             return std::unique_ptr<SHostWnd>(std::make_unique<AboutDlg>(QString(), QString()));
         }},
        {QStringLiteral("XML_PROGRESS"),
         [] { return std::unique_ptr<SHostWnd>(std::make_unique<SProgressDlg>()); }},
    };
    return scenes;
}

// Strips a case-insensitive "LAYOUT:" prefix (7 characters), so "layout:XML_TIP" and "XML_TIP"
// find the same scene.
QString BareName(const QString& layout) {
    return layout.startsWith(QStringLiteral("LAYOUT:"), Qt::CaseInsensitive) ? layout.mid(7)
                                                                             : layout;
}

}  // namespace

void RegisterSnapshotScene(const QString& layout, SnapshotScene scene) {
    Scenes()[BareName(layout)] = std::move(scene);
}

QImage RenderSnapshot(const QString& layout, QString& error) {
    const QString name = BareName(layout);
    const auto scene = Scenes().find(name);
    std::unique_ptr<SHostWnd> host =
        scene != Scenes().end() ? scene->second() : std::make_unique<SHostWnd>(name);
    if (!host->Create()) {
        error = host->GetLastError();
        return {};
    }
    host->SendMessage(WM_INITDIALOG);
    // The XML_PROGRESS scene builds an SProgressDlg, which this cast relies on; the value 42 shows
    // the bar, marker and text part-way.
    if (name == u"XML_PROGRESS") static_cast<SProgressDlg*>(host.get())->SetProgress(42);
    host->ShowWindow(SW_SHOWNOACTIVATE);
    // Processing events lets the shown window lay itself out and paint before grab reads it.
    QCoreApplication::processEvents();
    const QImage image = host->grab().toImage();
    host->DestroyWindow();
    if (image.isNull()) error = QStringLiteral("nothing was drawn");
    return image;
}

bool SaveSnapshot(const QString& layout, const QString& outPath, QString& error) {
    const QImage image = RenderSnapshot(layout, error);
    // RenderSnapshot has already set the error when the image is null.
    if (image.isNull()) return false;
    if (!image.save(outPath, "PNG")) {
        error = QStringLiteral("cannot write %1").arg(outPath);
        return false;
    }
    return true;
}
