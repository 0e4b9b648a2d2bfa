// The level meter of the main window: twenty SProgress1 bars that dance with the recorded
// signal, their reflections and the microphone picture.
//
// The bars do not show bands: each tick turns the louder of the two published levels into a
// ceiling and gives every bar a pseudo-random height below it (the generator is seeded with the
// current second on every tick, so ticks within one second draw the same sequence). Reset puts
// the layout's values back. OnSize lays the bars, reflections, picture and clock out for the
// maximised and the restored window, and centres the row in the sound panel on every size.
//
// Threads: the user-interface thread (CMainDlg's timer 2 and WM_SIZE).
#pragma once

#include <QString>
#include <array>
#include <ctime>

#include "ui/toolkit/messages.h"

class SHostWnd;
class SProgress;
class CaptureEngine;

inline constexpr int kBarCount = 20;
// Bar names in order; the layout has no pro_11 (the microphone stands there).
extern const std::array<const char*, kBarCount> kBarNames;
// The bars' values in the layout, restored after every recording.
inline constexpr std::array<int, kBarCount> kBarLayoutValues = {
    20, 35, 45, 50, 70, 97, 60, 30, 50, 67, 35, 70, 25, 60, 97, 67, 50, 45, 35, 20};

// The ceiling for a level L in whole decibels: 5 below 4, L / 2 up to 50, then
// (L - 50) / 47 × 72 + 25.
double LevelCeiling(int level);

// The twenty values of one tick: srand(now), then rand() mod trunc(ceiling) for each bar.
std::array<int, kBarCount> MeterValues(int primaryLevel, int secondaryLevel, std::time_t now);

// The numbers of the maximised layout for a client width.
struct MaximisedGeometry {
    int barWidth = 0;          // also the gap between bars: trunc(20 s)
    int barHeight = 0;         // trunc(220 s) - 20
    int firstBarX = 0;         // trunc(30 s)
    int micGap = 0;            // trunc(48 s)
    int micReflectionGap = 0;  // trunc(49 s)
    int reflectionY = 0;       // barHeight + 16
};
MaximisedGeometry ComputeMaximisedGeometry(int clientWidth);

class CLevelMeter {
public:
    // Looks the bars up in `wnd` (which must be created); missing bars are skipped.
    explicit CLevelMeter(SHostWnd& wnd);

    // One tick of timer 2: nothing unless the engine's primary stream runs and a primary
    // callback came since the last tick (meterFresh, cleared here).
    void Tick(CaptureEngine& engine);
    void Reset();
    // WM_SIZE: SIZE_MAXIMIZED or SIZE_RESTORED rearrange; other kinds do nothing.
    void OnSize(WPARAM kind, int clientWidth);

private:
    void Set(const char* name, const char* attribute, const QString& value);
    void LayoutMaximised(int clientWidth);
    void LayoutRestored();
    void CentreRow();

    SHostWnd& wnd_;
    std::array<SProgress*, kBarCount> bars_{};
};
