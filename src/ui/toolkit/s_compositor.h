// SCompositor: whether the desktop composites windows, so that a window's translucent shadow
// margin shows as a shadow and not as a solid black frame.
//
// On X11 a compositing manager owns the selection "_NET_WM_CM_S<screen>"; the answer is asked
// of the X server when first needed and again every second, and the listeners hear every
// change. Wayland always composites. Other platforms (offscreen: tests and snapshots) count as
// compositing unless SetOverride says otherwise.
//
// Threads: the user-interface thread only.
#pragma once

#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class SCompositor {
public:
    static SCompositor& Instance();

    bool IsCompositing();
    // Forces the answer (std::nullopt: ask the platform again); listeners hear a change.
    void SetOverride(std::optional<bool> compositing);

    // `listener` runs with the new answer after each change, until RemoveListener(token).
    int AddListener(std::function<void(bool)> listener);
    void RemoveListener(int token);

private:
    SCompositor();
    bool AskPlatform() const;
    void Recheck();

    QTimer poll_;
    std::optional<bool> override_;
    std::optional<bool> last_;
    std::vector<std::pair<int, std::function<void(bool)>>> listeners_;
    int nextToken_ = 1;
};
