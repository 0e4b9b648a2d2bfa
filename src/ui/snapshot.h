// Renders a layout to a PNG at its design size, the way its main use shows it (the dialogs
// with their usual texts), so the look can be checked without a display.
//
// The four dialogs have built-in scenes; other layouts are drawn as loaded, unless a scene
// was registered for them (the main window's code can register one that runs its own
// initialisation).
// Threads: the user-interface thread, with the SApplication and the resources set up.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

#include "ui/toolkit/s_host_wnd.h"

using SnapshotScene = std::function<std::unique_ptr<SHostWnd>()>;
// `layout` as "XML_NAME"; a later registration replaces an earlier one.
void RegisterSnapshotScene(const QString& layout, SnapshotScene scene);

// The window of `layout` ("XML_TIP" or "LAYOUT:XML_TIP") drawn into an image; a null image,
// with the reason in `error`, when the layout cannot be built.
QImage RenderSnapshot(const QString& layout, QString& error);

// RenderSnapshot, saved as PNG at `outPath`; false with the reason in `error`.
bool SaveSnapshot(const QString& layout, const QString& outPath, QString& error);
