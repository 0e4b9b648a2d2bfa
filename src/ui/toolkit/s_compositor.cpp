#include "ui/toolkit/s_compositor.h"

#include <xcb/xcb.h>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPollMs = 1000;

// Asks the X server whether anyone owns the compositing manager selection of the default
// screen. A failed request counts as no compositor: a frame without shadow is always safe.
bool X11Compositing() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string text(display);
        if (const auto dot = text.rfind('.'); dot != std::string::npos && dot > text.rfind(':'))
            screen = std::atoi(text.c_str() + dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

}  // namespace

SCompositor& SCompositor::Instance() {
    static SCompositor compositor;
    return compositor;
}

SCompositor::SCompositor() {
    poll_.setInterval(kPollMs);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Recheck(); });
}

bool SCompositor::AskPlatform() const {
    const QString platform = QGuiApplication::platformName();
    if (platform == u"xcb") return X11Compositing();
    return true;  // Wayland composites; offscreen draws the shadow as a compositor would
}

bool SCompositor::IsCompositing() {
    if (override_) return *override_;
    if (!last_) {
        last_ = AskPlatform();
        // Only X11 can change its mind while we run (a compositor started or stopped).
        if (QGuiApplication::platformName() == u"xcb" && !poll_.isActive()) poll_.start();
    }
    return *last_;
}

void SCompositor::SetOverride(std::optional<bool> compositing) {
    const bool before = IsCompositing();
    override_ = compositing;
    last_.reset();
    if (IsCompositing() != before) {
        const auto listeners = listeners_;  // a listener may remove itself
        for (const auto& [token, listener] : listeners) listener(!before);
    }
}

void SCompositor::Recheck() {
    if (override_) return;
    const bool now = AskPlatform();
    if (last_ && *last_ == now) return;
    last_ = now;
    const auto listeners = listeners_;
    for (const auto& [token, listener] : listeners) listener(now);
}

int SCompositor::AddListener(std::function<void(bool)> listener) {
    listeners_.emplace_back(nextToken_, std::move(listener));
    return nextToken_++;
}

void SCompositor::RemoveListener(int token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}
