// frame_probe: shows the message dialog on the X server of $DISPLAY and reports its frame
// while a stand-in compositor (this program's own second X connection) takes the compositing
// manager selection and gives it back. Lines on standard output:
//   alone shadow=S margin=M corner=#rrggbb   no compositor; the screen's pixel at the corner
//   composited shadow=S margin=M             after the selection was taken
//   released shadow=S margin=M               after it was given back
// Exit code 0 when every step happened within its time, 1 otherwise.
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/pelicap_ui.h"
#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_host_wnd.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(20);
    return done();
}

void Report(const char* step, const SHostWnd& wnd, const std::string& extra = {}) {
    std::printf("%s shadow=%d margin=%d%s\n", step, wnd.ShowsShadow() ? 1 : 0,
                wnd.GetRoot()->GetContentRect().left(), extra.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    SApplication app(argc, argv);
    QString error;
    if (!InitPelicapUi(app, &error)) {
        std::fprintf(stderr, "cannot load the resources: %s\n", error.toUtf8().constData());
        return 1;
    }
    SHostWnd wnd(QStringLiteral("LAYOUT:XML_TIP"));
    if (!wnd.Create()) return 1;
    wnd.move(100, 100);
    wnd.ShowWindow(SW_SHOWNORMAL);
    if (!WaitFor([&] { return wnd.isVisible(); }, 5000)) return 1;
    QTest::qWait(300);  // mapped and painted
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, wnd.x(), wnd.y(), wnd.width(), wnd.height())
                              .toImage();
    Report("alone", wnd, " corner=" + screen.pixelColor(1, 1).name().toStdString());

    // The stand-in compositor: a window of its own that owns _NET_WM_CM_S0.
    xcb_connection_t* compositor = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(compositor)) return 1;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(compositor)).data;
    const xcb_window_t owner = xcb_generate_id(compositor);
    xcb_create_window(compositor, XCB_COPY_FROM_PARENT, owner, root->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    constexpr char kSelection[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        compositor, xcb_intern_atom(compositor, 0, sizeof kSelection - 1, kSelection), nullptr);
    if (!atom) return 1;
    xcb_set_selection_owner(compositor, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_flush(compositor);
    const bool composited = WaitFor([&] { return wnd.ShowsShadow(); }, 5000);
    Report("composited", wnd);

    xcb_disconnect(compositor);  // its window goes, and the selection with it
    const bool released = WaitFor([&] { return !wnd.ShowsShadow(); }, 5000);
    Report("released", wnd);
    wnd.DestroyWindow();
    return composited && released ? 0 : 1;
}
