// Chinese wording for the English reasons that the capture engine, the sound hosts and the
// export give (for example "no such capture device: 2"), for the lines of a window's message.
//
// The window never shows the English: a known reason gets its Chinese sentence (followed by the
// file or folder it names, if any), an unknown one a general sentence. The English original
// goes to the debug trace, where it helps a report. Text that is no English reason (it begins
// with Chinese, or is empty) comes back unchanged.
//
// Threads: stateless; any thread (the trace line is written at once).
#pragma once

#include <QString>
#include <string>

QString WindowWording(const std::string& englishReason);
QString WindowWording(const QString& reason);
