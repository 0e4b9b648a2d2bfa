/*
 * Returns the XDG music folder, or $HOME/Music when Qt reports none, normalised by cleanPath.
 */
#include "settings/music_folder.h"

#include <QDir>
#include <QStandardPaths>

std::string DefaultMusicFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Music");
    return QDir::cleanPath(folder).toStdString();
}
