/*
 * Reads the saved source, format index, bit rate (through QualityKbps on the saved quality) and
 * output folder from a SettingsStore, using the default music folder when the saved folder is
 * empty.
 */
#include "session/saved_choices.h"

#include "export/output_path.h"
#include "settings/music_folder.h"
#include "settings/settings_store.h"

SavedChoices ReadSavedChoices() {
    const SettingsStore store;
    SavedChoices choices;
    choices.source = static_cast<SourceMode>(store.GetSelect());
    choices.formatIndex = store.GetType();
    choices.kbps = QualityKbps(store.GetQual());
    choices.folder = store.GetRoute();
    if (choices.folder.empty()) choices.folder = DefaultMusicFolder();
    return choices;
}
