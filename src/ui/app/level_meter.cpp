/*
 * Drives the main window's level meter from the two levels the capture engine publishes.
 * MeterValues turns the louder level into a ceiling through LevelCeiling and fills twenty random
 * values below it, which CLevelMeter writes into the SProgress bars it looked up once at
 * construction. Tick consumes the engine's meterFresh flag, so the bars change at most once per
 * fresh primary callback, and Reset puts the layout's values back. OnSize rewrites size and
 * position attributes of the bars, reflections, microphone picture and tex_1 through Set: scaled
 * numbers for the maximised window, fixed ones for the restored window. CentreRow then shifts the
 * whole row into the middle of win_sound.
 */
#include "ui/app/level_meter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "capture/capture_engine.h"
#include "ui/toolkit/s_host_wnd.h"
#include "ui/toolkit/s_progress.h"

// Index 10 holds pro_12, the bar right after the microphone, so the layout loops below single out
// i == 10 for that bar and for its reflection img_11.
const std::array<const char*, kBarCount> kBarNames = {
    "pro_1",  "pro_2",  "pro_3",  "pro_4",  "pro_5",  "pro_6",  "pro_7",
    "pro_8",  "pro_9",  "pro_10", "pro_12", "pro_13", "pro_14", "pro_15",
    "pro_16", "pro_17", "pro_18", "pro_19", "pro_20", "pro_21"};

namespace {

// Reflections under the bars, in bar order; img_11 (under pro_12) follows the microphone's
// reflection img_dymic.
constexpr std::array<const char*, kBarCount> kReflectionNames = {
    "img_1",  "img_2",  "img_3",  "img_4",  "img_5",  "img_6",  "img_7",
    "img_8",  "img_9",  "img_10", "img_11", "img_12", "img_13", "img_14",
    "img_15", "img_16", "img_17", "img_18", "img_19", "img_20"};

// Builds the "a,b" form used for sizes and absolute positions; Pair(20, 200) gives "20,200".
QString Pair(int a, int b) {
    return QStringLiteral("%1,%2").arg(a).arg(b);
}

}  // namespace

// The pieces meet: level 50 gives 50 × 0.5 = 25 in the middle branch, and the last branch also
// starts at 25. Worked values: level 3 gives 5, level 40 gives 20, level 97 gives 47 / 47 × 72 +
// 25 = 97.
double LevelCeiling(int level) {
    if (level < 4) return 5;
    if (level <= 50) return level * 0.5;
    return (level - 50) / 47.0 * 72 + 25;
}

std::array<int, kBarCount> MeterValues(int primaryLevel, int secondaryLevel, std::time_t now) {
    // The ceiling is truncated. With the start-up levels 10 and 0 it is trunc(5) = 5, so every bar
    // gets 0 to 4.
    const int ceiling = static_cast<int>(LevelCeiling(std::max(primaryLevel, secondaryLevel)));
    // Because the generator is reseeded from the argument, equal arguments give equal arrays.
    std::srand(static_cast<unsigned>(now));
    std::array<int, kBarCount> values{};
    // The std::max keeps the divisor at least 1, so the modulo never divides by zero.
    for (int& value : values) value = std::rand() % std::max(ceiling, 1);
    return values;
}

MaximisedGeometry ComputeMaximisedGeometry(int clientWidth) {
    // The scale is measured against a 1020-pixel client. A width of 2040 gives s = 2: bars 40 wide
    // and 420 high, first bar at 60, micGap 96, micReflectionGap 98, reflectionY 436. At 1020 the
    // bars are 20 by 200, the size the restored layout uses.
    const double s = clientWidth / 1020.0;
    MaximisedGeometry g;
    g.barWidth = static_cast<int>(20 * s);
    g.barHeight = static_cast<int>(220 * s) - 20;
    g.firstBarX = static_cast<int>(30 * s);
    g.micGap = static_cast<int>(48 * s);
    g.micReflectionGap = static_cast<int>(49 * s);
    g.reflectionY = g.barHeight + 16;
    return g;
}

CLevelMeter::CLevelMeter(SHostWnd& wnd) : wnd_(wnd) {
    // A name missing from the layout leaves a null entry, and Tick and Reset skip null entries.
    for (int i = 0; i < kBarCount; ++i)
        bars_[i] = wnd_.FindChildByName2<SProgress>(QString::fromLatin1(kBarNames[i]));
}

void CLevelMeter::Tick(CaptureEngine& engine) {
    if (!engine.isActive()) return;
    CaptureStatus& status = engine.status();
    // The flag is left set on this early return. It is cleared only after new values are shown, so
    // the next change waits for the engine to set it again.
    if (!status.meterFresh.load(std::memory_order_relaxed)) return;
    const auto values =
        MeterValues(status.primaryLevel.load(std::memory_order_relaxed),
                    status.secondaryLevel.load(std::memory_order_relaxed), std::time(nullptr));
    for (int i = 0; i < kBarCount; ++i)
        if (bars_[i]) bars_[i]->SetValue(values[i]);
    status.meterFresh.store(false, std::memory_order_relaxed);
}

void CLevelMeter::Reset() {
    for (int i = 0; i < kBarCount; ++i)
        if (bars_[i]) bars_[i]->SetValue(kBarLayoutValues[i]);
}

void CLevelMeter::OnSize(WPARAM kind, int clientWidth) {
    // The maximised layout centres the row itself before placing tex_1, because tex_1's position
    // depends on where the centred microphone ends up.
    if (kind == SIZE_MAXIMIZED) {
        LayoutMaximised(clientWidth);
    } else if (kind == SIZE_RESTORED) {
        LayoutRestored();
        CentreRow();
    }
}

// The row of bars, the microphone and the reflections is laid out from its left end; here the
// whole row moves so that it stands in the middle of the sound panel, whatever the width.
void CLevelMeter::CentreRow() {
    SWindow* panel = wnd_.FindChildByName(QStringLiteral("win_sound"));
    SWindow* row = wnd_.FindChildByName(QStringLiteral("sound_row"));
    if (!panel || !row) return;
    // Children are repositioned first, so their rectangles reflect attributes just written by a
    // layout pass.
    row->UpdateChildrenPosition();
    int left = INT_MAX, right = INT_MIN;
    for (const SWindow* child : row->GetChildren()) {
        if (!child->IsVisible()) continue;
        left = std::min(left, child->GetWindowRect().left());
        right = std::max(right, child->GetWindowRect().left() + child->GetWindowRect().width());
    }
    // No visible child leaves left at INT_MAX and right at INT_MIN, so the row stays where it is.
    if (left > right) return;
    // Child rectangles are in the row's coordinates. With a content width of 1000 and children
    // spanning 30 to 530, x = (1000 - 500) / 2 - 30 = 220, which puts the leftmost child at 250.
    const int x = (panel->GetContentRect().width() - (right - left)) / 2 - left;
    const QRect place = row->GetWindowRect();
    // Leaving a row that is already centred alone avoids rewriting the attribute and repainting
    // the panel.
    if (place.left() == x) return;
    row->SetAttribute(QStringLiteral("pos"), QStringLiteral("%1,%2,-0,-0").arg(x).arg(place.top()));
    panel->Invalidate();
}

void CLevelMeter::Set(const char* name, const char* attribute, const QString& value) {
    // A name absent from the layout is silently skipped.
    if (SWindow* window = wnd_.FindChildByName(QString::fromLatin1(name)))
        window->SetAttribute(QString::fromLatin1(attribute), value);
}

void CLevelMeter::LayoutMaximised(int clientWidth) {
    Set("btn_restore", "visible", QStringLiteral("1"));
    Set("btn_max", "visible", QStringLiteral("0"));
    const MaximisedGeometry g = ComputeMaximisedGeometry(clientWidth);
    const int w = g.barWidth, h = g.barHeight, m = g.micGap, y = g.reflectionY;
    Set("pro_1", "size", Pair(w, h));
    Set("pro_1", "pos", Pair(g.firstBarX, 3));
    Set("img_1", "pos", Pair(g.firstBarX, y));
    // At width 1020 this gives [35,23, the same as the restored layout's microphone position.
    Set("img_mic", "pos", QStringLiteral("[%1,%2").arg(m - 13).arg(h - 177));
    Set("pro_12", "pos", QStringLiteral("[%1,3").arg(m - 14));
    Set("img_dymic", "pos", QStringLiteral("[%1,%2").arg(g.micReflectionGap).arg(y));
    Set("img_11", "pos", QStringLiteral("[%1,%2").arg(m).arg(y));
    Set("img_11", "size", Pair(w, -1));
    for (int i = 1; i < kBarCount; ++i) {
        Set(kBarNames[i], "size", Pair(w, h));
        // pro_1 has an absolute position and pro_12 follows the microphone, so only the other bars
        // get the [w,3 offset.
        if (i != 10) Set(kBarNames[i], "pos", QStringLiteral("[%1,3").arg(w));
    }
    for (int i = 0; i < kBarCount; ++i) {
        if (i == 10) continue;  // img_11 has its own rule above
        Set(kReflectionNames[i], "size", Pair(w, 45));
        // img_1 was placed absolutely above; each other reflection takes the [w,y offset.
        if (i != 0) Set(kReflectionNames[i], "pos", QStringLiteral("[%1,%2").arg(w).arg(y));
    }
    SWindow* sound = wnd_.FindChildByName(QStringLiteral("win_sound"));
    SWindow* mic = wnd_.FindChildByName(QStringLiteral("img_mic"));
    if (sound) {
        sound->UpdateChildrenPosition();
        // Both the panel and the microphone's parent are refreshed, so CentreRow and the tex_1
        // calculation below read current rectangles.
        if (mic && mic->GetParent()) mic->GetParent()->UpdateChildrenPosition();
        sound->Invalidate();
    }
    CentreRow();
    if (mic && mic->GetParent()) {
        // Over the microphone, in the panel's coordinates (the row has moved to the middle).
        const QRect r =
            mic->GetWindowRect().translated(mic->GetParent()->GetWindowRect().topLeft());
        // This centres a 150-wide span over the microphone: r.left() 300 and width 110 give a
        // centre of 355, so tex_1 goes to 280,60.
        Set("tex_1", "pos", Pair((r.left() + r.left() + r.width()) / 2 - 75, 60));
    }
}

void CLevelMeter::LayoutRestored() {
    Set("btn_max", "visible", QStringLiteral("1"));
    Set("btn_restore", "visible", QStringLiteral("0"));
    const QString natural = QStringLiteral("-1,-1");
    Set("img_1", "pos", QStringLiteral("30,-305"));
    Set("img_1", "size", natural);
    for (const char* name : {"img_11", "img_dymic"}) {
        Set(name, "pos", QStringLiteral("[49,-305"));
        Set(name, "size", natural);
    }
    Set("img_mic", "pos", QStringLiteral("[35,23"));
    Set("img_mic", "size", QStringLiteral("110,180"));
    for (int i = 1; i < kBarCount; ++i) {
        // These fixed sizes match ComputeMaximisedGeometry at a client width of 1020.
        Set(kBarNames[i], "size", Pair(20, 200));
        if (i != 10) Set(kBarNames[i], "pos", QStringLiteral("[20,3"));
    }
    for (int i = 1; i < kBarCount; ++i) {
        if (i == 10) continue;
        Set(kReflectionNames[i], "pos", QStringLiteral("[20,-305"));
        Set(kReflectionNames[i], "size", Pair(20, 45));
    }
    Set("pro_1", "size", Pair(20, 200));
    Set("pro_1", "pos", Pair(30, 3));
    Set("pro_12", "pos", QStringLiteral("[35,3"));
    Set("tex_1", "pos", QStringLiteral("|-65,20"));
}
