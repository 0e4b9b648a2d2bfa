/*
 * Looks resources up by a lower-cased "kind:name" key in a hash, filled either by scanning a Qt
 * resource folder or by Add. SplitResourceName cuts a full name into kind and name before the
 * lookup.
 */
#include "ui/toolkit/res_provider.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
QString Key(const QString& kind, const QString& name) {
    return (kind + u':' + name).toLower();
}
}  // namespace

bool SplitResourceName(const QString& full, QString& kind, QString& name) {
    // Cuts at the first colon, so "A:B:C" gives kind "A" and name "B:C"; a colon first or last
    // fails.
    const qsizetype colon = full.indexOf(u':');
    if (colon <= 0 || colon + 1 >= full.size()) return false;
    kind = full.left(colon);
    name = full.mid(colon + 1);
    return true;
}

SQrcResProvider::SQrcResProvider(const QString& prefix) {
    QDirIterator it(prefix, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The folder right under the prefix is the kind; the file's base name is the name.
        const QString kind = info.dir().dirName();
        // Insert replaces, so of two files whose folder and base name match apart from case or
        // extension, the one visited last is kept.
        paths_.insert(Key(kind, info.completeBaseName()), path);
    }
}

bool SQrcResProvider::GetRawBuffer(const QString& kind, const QString& name,
                                   QByteArray& data) const {
    const auto it = paths_.constFind(Key(kind, name));
    if (it == paths_.constEnd()) return false;
    QFile file(*it);
    // A file that cannot be opened is reported the same as a missing one.
    if (!file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return true;
}

void SMemResProvider::Add(const QString& kindColonName, const QByteArray& data) {
    // The whole text is lower-cased without splitting, so it matches only when given as
    // "kind:name"; adding the same key again replaces the data.
    items_.insert(kindColonName.toLower(), data);
}

bool SMemResProvider::GetRawBuffer(const QString& kind, const QString& name,
                                   QByteArray& data) const {
    const auto it = items_.constFind(Key(kind, name));
    if (it == items_.constEnd()) return false;
    data = *it;
    return true;
}
