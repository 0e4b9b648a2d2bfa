// SApplication: the toolkit's process-wide object.
//
// It owns (or adopts) the QApplication, the control factories by XML tag, the table of named
// control identifiers, the resource providers and the UI definition (default font, string and
// colour tables, named skins). One instance per process, created on the user-interface thread
// before any window; every call below is for that thread only.
//
// Fonts: layouts name the families "微软雅黑" and "宋体". The constructor maps both to the
// installed Simplified Chinese CJK fonts (Noto Sans/Serif CJK SC), and every font the toolkit
// builds lists Noto Sans CJK SC as its fallback, so Chinese text never falls back to Japanese
// glyph shapes.
#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/toolkit/res_provider.h"
#include "ui/toolkit/s_skin.h"

class SWindow;
class SHostWnd;

// One entry of the named identifier table.
struct SNamedID {
    const char* name;
    int id;
};

class SApplication {
public:
    // Creates the QApplication when there is none yet (argc and argv must outlive it).
    SApplication(int& argc, char** argv);
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication* getSingletonPtr();

    // Control factories by XML tag. The built-in controls are registered by the constructor;
    // a later registration of the same tag replaces the earlier one.
    using Factory = std::function<SWindow*()>;
    void RegisterFactory(const QString& tag, Factory factory);
    template <class T>
    void RegisterWindowClass() {
        RegisterFactory(QString::fromLatin1(T::kClassName), [] { return new T; });
    }
    // A new control for `tag`, or nullptr when no factory knows the tag.
    SWindow* CreateWindowByName(const QString& tag) const;

    // Named identifiers: controls without an "id" attribute take the identifier of their name.
    // `sorted` tables are checked for order; false when the table is not sorted as claimed.
    bool InitXmlNamedID(const SNamedID* table, int count, bool sorted);
    int NamedID(const QString& name) const;  // 0 when the name is not in the table

    // Adds a provider (searched newest first) and, when `uidef` is not empty, loads that UI
    // definition ("uidef:xml_init"). False when the UI definition is missing or malformed;
    // GetLastError() then says why.
    bool AddResProvider(std::shared_ptr<IResProvider> provider, const QString& uidef = {});
    bool LoadResource(const QString& kindColonName, QByteArray& data) const;
    bool LoadUiDefinition(const QString& uidef);

    // The UI definition's tables.
    const SSkin* GetSkin(const QString& name);
    QString GetString(const QString& name) const;  // empty when unknown
    bool GetColor(const QString& name, QColor& color) const;
    const QFont& GetDefaultFont() const { return defaultFont_; }
    // "@string/x" and "@color/x" become their table values; other texts come back unchanged.
    QString ResolveValue(const QString& value) const;

    // Parses "#rrggbb", "#rrggbbaa", "rgb(r,g,b)" or "@color/name".
    bool ParseColor(const QString& text, QColor& color) const;
    // Parses "face:微软雅黑,size:16,bold:1,underline:1,italic:1" over `base`.
    bool ParseFont(const QString& text, const QFont& base, QFont& font) const;
    // A font of `family` with the CJK fallback described above.
    static QFont MakeFont(const QString& family, int pixelSize);

    // Runs the message loop until `mainWnd` is destroyed (or Quit is called); returns the code.
    int Run(SHostWnd* mainWnd);
    void Quit(int code);
    // Called by SHostWnd::DestroyWindow: ends Run when the main window goes.
    void OnHostDestroyed(SHostWnd* host);

    const QString& GetLastError() const { return lastError_; }

    // Qt's own texts (file dialogs, standard buttons) in `locale`'s language, from the
    // distribution's Qt translations; the constructor loads them for the user's locale. False
    // when there is no translation for it (Qt's English stays).
    bool LoadQtTranslations(const QLocale& locale);

private:
    void RegisterBuiltInControls();
    bool LoadSkinTable(const QByteArray& xml);
    bool LoadValueTable(const QByteArray& xml, QHash<QString, QString>& into);

    std::unique_ptr<QApplication> ownedApp_;
    std::map<QString, Factory> factories_;
    std::vector<std::pair<QString, int>> namedIds_;
    std::vector<std::shared_ptr<IResProvider>> providers_;
    QHash<QString, QString> strings_;
    QHash<QString, QString> colors_;
    struct SkinDef {
        QString src;
        int states = 1;
        bool vertical = false;
        QMargins margin;
    };
    QHash<QString, SkinDef> skinDefs_;
    std::map<QString, std::unique_ptr<SSkin>> skins_;
    QFont defaultFont_;
    SHostWnd* mainWnd_ = nullptr;
    std::unique_ptr<QTranslator> qtTranslator_;
    QString lastError_;
};
