#include "ui/app/quality_list.h"

namespace {

struct QualityScale {
    int formatIndex;  // -1: every other format
    const char* itemFormat;
    int first, step, count, selected;
};

// Formats whose encoders take a level, then the default bit-rate scale.
constexpr QualityScale kScales[] = {
    {2, "%d", 1, 1, 8, 4},         // ogg
    {3, "%d", 1, 1, 8, 4},         // flac
    {-1, "%dkbps", 64, 64, 5, 1},  // the others
};

}  // namespace

QualityList QualityListFor(int formatIndex) {
    const QualityScale* scale = &kScales[std::size(kScales) - 1];
    for (const QualityScale& candidate : kScales)
        if (candidate.formatIndex == formatIndex) {
            scale = &candidate;
            break;
        }
    QualityList list;
    for (int i = 0; i < scale->count; ++i)
        list.items.append(QString::asprintf(scale->itemFormat, scale->first + i * scale->step));
    list.selected = scale->selected;
    return list;
}
