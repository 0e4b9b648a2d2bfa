// Pelicap's resources: every name the program uses resolves, the images have the sizes and
// state counts the windows expect, the Chinese fonts resolve to Simplified Chinese shapes, and
// `pelicap snapshot` draws the dialogs at their design sizes.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>

#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_menu.h"
#include "ui_fixture.h"

namespace {

// Dereferences the application singleton without a check, so an SApplication must already exist.
SApplication& App() {
    return *SApplication::getSingletonPtr();
}

// Both the upper- and lower-case spelling of the init definition are listed, so the lookup must
// accept either.
TEST(Resources, EveryNamedResourceExists) {
    const char* names[] = {
        "UIDEF:XML_INIT",
        "uidef:xml_init",
        "LAYOUT:XML_TIP",
        "LAYOUT:XML_CLOSE",
        "LAYOUT:XML_PROGRESS",
        "LAYOUT:XML_ABOUT",
        "values:string",
        "values:color",
        "values:skin",
        "SMENU:menu",
        "SMENU:menuex_test",
        "ICON:ICON_LOGO",
        "ICON:ICON_LOGO_28",
        "PNG:PATH_CHANGE",
        "PNG:NORMALBTN_SKIN_PNG",
        "PNG:STRONGBTN_SKIN_PNG",
        "PNG:FLOW_STOP_PNG",
        "PNG:FLOW_PAUSE_PNG",
        "PNG:FLOW_START_PNG",
        "PNG:JISHI_PNG",
        "PNG:FLOW_PNG",
        "PNG:ITEM_PNG",
        "PNG:FG_PNG",
        "PNG:SHOW_VIEW",
        "PNG:CON_HELP",
        "PNG:HIDE_WIN",
        "PNG:OPEN_FILE",
        "PNG:OPEN_MULU",
        "PNG:DAO_YING",
        "PNG:DAO_MIC",
        "PNG:BG_MENU_PNG",
        "PNG:SHADOW_BG_PNG",
        "PNG:BTN_DLGCLOSE_PNG",
        "PNG:HLINE_BG_PNG",
        "PNG:BTN_CLOSE",
        "PNG:BTN_ID3_CLOSE",
        "PNG:BTN_MAXIMIZE",
        "PNG:BTN_MINIMIZE",
        "PNG:BTN_MENU",
        "PNG:BTN_ICON1",
        "PNG:BTN_QQ",
        "PNG:IMG_VERSION1",
        "PNG:ALL_BG",
        "PNG:ID3_BG",
        "PNG:BOTTOM_PNG_BG",
        "PNG:LOGO_PNG",
        "PNG:TOP_PNG_BG",
        "PNG:BTN_RESTORE",
        "PNG:BG_HM_PNG",
        "PNG:BTN_START",
        "PNG:BTN_CONTINUE",
        "PNG:BTN_STOP",
        "PNG:BTN_PAUSE",
        "PNG:BTN_BUTTON",
        "PNG:BTN_SAVE",
        "PNG:BTN_CLEAR",
        "PNG:BG_CT_PNG",
        "PNG:BG_ADD_PNG",
        "PNG:BG_CHATU_PNG",
        "PNG:BTN_COMBOBOX_PNG",
        "PNG:BTN_COMBOBOX_EMPTY_PNG",
        "PNG:TAB_LEFT",
        "PNG:TEXT_INPUT_BG",
        "PNG:SHUCHU_BG",
        "PNG:GONGNENGQU_BG",
        "PNG:BTN_PATH_CHOICE",
        "PNG:tip_1",
        "PNG:tip_2",
        "PNG:DLG_BG1",
        "PNG:DLG_BG2",
        "PNG:JINDUZHISHU",
        "PNG:JINDUQIAN",
        "PNG:JINDUBEI",
        "PNG:SCROLL_BAR_PNG",
    };
    // Each name must both load and give non-empty data.
    for (const char* name : names) {
        QByteArray data;
        EXPECT_TRUE(App().LoadResource(name, data)) << name;
        EXPECT_FALSE(data.isEmpty()) << name;
    }
    EXPECT_EQ(App().GetString("title"), "Zarvo电脑录音软件");
    EXPECT_EQ(App().GetString("ver"), "3.4.6");
    // No built-in web address: the addresses come from service.ini or the service.
    EXPECT_TRUE(App().GetString("webUrl").isEmpty());
    SMenu flowMenu, mainMenu;
    // A menu also loads by its bare name, without the SMENU: prefix.
    EXPECT_TRUE(flowMenu.LoadMenuW("menuex_test"));
    EXPECT_TRUE(mainMenu.LoadMenuW("menu"));
    EXPECT_EQ(mainMenu.GetItemCount(), 0) << "the main menu's items are appended by the window";
}

// frame is the size of one state's image, and states is how many states the skin holds.
struct SkinCase {
    const char* name;
    QSize frame;
    int states;
};

TEST(Resources, SkinsHaveTheSizesAndStatesTheWindowsExpect) {
    const SkinCase cases[] = {
        {"_skin.btn.strong", {100, 30}, 4}, {"_skin.btn.normal", {100, 30}, 4},
        {"skin_tip_1", {20, 200}, 1},       {"skin_tip_2", {20, 200}, 1},
        {"_skin.bg.mic", {110, 180}, 1},    {"_skin.bg.daoying", {20, 45}, 1},
        {"_skin.bg.daomic", {82, 45}, 1},   {"skin.btn.start", {30, 30}, 4},
        {"skin.btn.stop", {30, 30}, 4},     {"skin.btn.continue", {30, 30}, 4},
        {"_skin.btn.pause", {30, 30}, 4},   {"_skin.btn.close", {40, 40}, 4},
        {"skin_tab_left", {100, 24}, 3},    {"_skin.flow.bg", {150, 80}, 1},
        {"_skin.flow.start", {24, 24}, 4},  {"_skin.flow.pause", {24, 24}, 4},
        {"_skin.flow.stop", {24, 24}, 4},   {"_skin.shuchu.bg", {280, 24}, 1},
    };
    for (const SkinCase& c : cases) {
        const SSkin* skin = App().GetSkin(c.name);
        ASSERT_TRUE(skin) << c.name;
        EXPECT_EQ(skin->GetSkinSize(), c.frame) << c.name;
        EXPECT_EQ(skin->GetStates(), c.states) << c.name;
    }
    // Every skin of the table decodes.
    QByteArray table;
    ASSERT_TRUE(App().LoadResource("values:skin", table));
    // Scans the raw table text for each name=" attribute. start skips the six characters of name="
    // and end stops at the closing quote. Every name found must resolve to a skin.
    for (qsizetype at = table.indexOf("name=\""); at >= 0; at = table.indexOf("name=\"", at + 1)) {
        const qsizetype start = at + 6, end = table.indexOf('"', start);
        const QString name = QString::fromUtf8(table.mid(start, end - start));
        EXPECT_TRUE(App().GetSkin(name)) << name.toStdString();
    }
}

TEST(Fonts, LayoutFamiliesGetSimplifiedChineseShapes) {
    for (const char* family : {"微软雅黑", "宋体"}) {
        // Each of the two family names used by the layouts must resolve to a family whose name
        // marks the Simplified Chinese CJK form.
        const QFontInfo info(SApplication::MakeFont(QString::fromUtf8(family), 14));
        EXPECT_TRUE(info.family().startsWith("Noto S"))
            << family << " -> " << info.family().toStdString();
        EXPECT_TRUE(info.family().endsWith("CJK SC"))
            << family << " -> " << info.family().toStdString();
    }
    QFont parsed;
    // Fonts are comma-separated key:value pairs, and size sets the pixel size. A non-numeric size
    // or an unknown key makes parsing fail.
    ASSERT_TRUE(App().ParseFont("face:微软雅黑,size:16,bold:1", App().GetDefaultFont(), parsed));
    EXPECT_EQ(parsed.pixelSize(), 16);
    EXPECT_TRUE(parsed.bold());
    EXPECT_FALSE(App().ParseFont("face:微软雅黑,size:x", App().GetDefaultFont(), parsed));
    EXPECT_FALSE(App().ParseFont("weight:3", App().GetDefaultFont(), parsed));
}

// Accepted forms are six hex digits, eight hex digits with alpha last, rgb() with components
// 0..255, and an @color/ reference into the colour table. A colour name such as "red" is refused.
TEST(Colours, TextFormsParseAndMalformedOnesAreRefused) {
    QColor colour;
    ASSERT_TRUE(App().ParseColor("#dd2421", colour));
    EXPECT_EQ(colour, QColor(0xdd, 0x24, 0x21));
    ASSERT_TRUE(App().ParseColor("#11223380", colour));
    EXPECT_EQ(colour, QColor(0x11, 0x22, 0x33, 0x80)) << "alpha comes last";
    ASSERT_TRUE(App().ParseColor("rgb(1,2,3)", colour));
    EXPECT_EQ(colour, QColor(1, 2, 3));
    ASSERT_TRUE(App().ParseColor("@color/link", colour));
    EXPECT_EQ(colour, QColor(0xdd, 0x24, 0x21));
    for (const char* bad : {"#12345", "#gggggg", "rgb(1,2)", "rgb(1,2,300)", "red", "@color/none"})
        EXPECT_FALSE(App().ParseColor(bad, colour)) << bad;
}

struct SnapshotCase {
    const char* layout;
    QSize size;
};

TEST(Snapshot, DrawsEachDialogAtItsDesignSizeWithoutADisplay) {
    TempDir dir;
    // The display variables are emptied, and HOME and XDG_DATA_HOME point at the temporary folder,
    // for the snapshot subprocess.
    const std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", ""},
                                                    {"DISPLAY", ""},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"XDG_DATA_HOME", dir.Path()},
                                                    {"HOME", dir.Path()}};
    for (const SnapshotCase& c :
         {SnapshotCase{"XML_TIP", {320, 220}}, SnapshotCase{"XML_CLOSE", {320, 150}},
          SnapshotCase{"XML_ABOUT", {420, 225}}, SnapshotCase{"LAYOUT:XML_PROGRESS", {700, 202}}}) {
        // The file name starts at the layout name's first 'X', so "LAYOUT:XML_PROGRESS" is written
        // as XML_PROGRESS.png.
        const std::string out =
            dir.File(std::string(c.layout).substr(std::string(c.layout).find('X')) + ".png");
        const ProcessResult r =
            RunProcess({BinFolder() + "/pelicap", "snapshot", c.layout, out}, env);
        ASSERT_EQ(r.exitCode, 0) << c.layout << ": " << r.err;
        const QImage image(QString::fromStdString(out));
        EXPECT_EQ(image.size(), c.size) << c.layout;
        // Something was drawn in the middle of the body: not a blank picture.
        EXPECT_GT(qAlpha(image.pixel(c.size.width() / 2, c.size.height() / 2)), 0) << c.layout;
    }
    const ProcessResult missing =
        RunProcess({BinFolder() + "/pelicap", "snapshot", "XML_NO_SUCH", dir.File("x.png")}, env);
    // An unknown layout exits with 1 and names itself on stderr. A missing output argument exits
    // with 2, and an unwritable output path exits with 1.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("XML_NO_SUCH"), std::string::npos) << missing.err;
    EXPECT_EQ(RunProcess({BinFolder() + "/pelicap", "snapshot", "XML_TIP"}, env).exitCode, 2);
    EXPECT_EQ(
        RunProcess({BinFolder() + "/pelicap", "snapshot", "XML_TIP", "/no/such/dir/x.png"}, env)
            .exitCode,
        1);
}

}  // namespace
