// Shared set-up for the ui tests: one SApplication with Pelicap's resources, plus layouts
// written by the tests themselves (served from memory under "LAYOUT:<name>").
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "ui/toolkit/s_host_wnd.h"

// Registers `xml` as "LAYOUT:<name>" (replacing an earlier one of the same name).
void AddTestLayout(const QString& name, const QByteArray& xml);
// Registers any resource ("PNG:NAME", …) in memory.
void AddTestResource(const QString& kindColonName, const QByteArray& data);
// Registers a skin table entry list `<skin>…</skin>` as an extra UI definition.
void AddTestSkins(const QByteArray& skinTableXml);

// A host window over a test layout `<host width height><root …>body</root></host>`, created.
std::unique_ptr<SHostWnd> MakeTestHost(const QByteArray& rootAttributes, const QByteArray& body,
                                       int width = 200, int height = 100);

// Runs the event loop until `done()` or `timeoutMs` passes; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 3000);
