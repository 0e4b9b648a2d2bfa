/*
 * Holds the process-wide toolkit state: the Qt application object, window factories by tag, a
 * sorted name-to-id table, resource providers, and the string, colour, font and skin tables read
 * from a UI definition. Providers must be added before anything is looked up, because LoadResource
 * asks them newest first. A uidef passed to AddResProvider is parsed at once and fills the tables;
 * skins are only described there and are built on first GetSkin. Run enters the event loop, and
 * the destruction of the main host ends it. One global pointer serves getSingletonPtr.
 */
#include "ui/toolkit/s_application.h"

#include <QDomDocument>
#include <QFontDatabase>
#include <QLibraryInfo>

#include "ui/toolkit/s_combo_box.h"
#include "ui/toolkit/s_controls.h"
#include "ui/toolkit/s_edit.h"
#include "ui/toolkit/s_host_wnd.h"
#include "ui/toolkit/s_progress.h"

namespace {

// Set by the latest constructor and cleared only by the destructor of that same instance.
SApplication* g_application = nullptr;

// Family names the layouts use, and the installed fonts that give them Chinese glyph shapes.
constexpr const char* kCjkFallback = "Noto Sans CJK SC";
const std::pair<const char*, const char*> kFontSubstitutes[] = {
    {"微软雅黑", "Noto Sans CJK SC"},
    {"宋体", "Noto Serif CJK SC"},
};

// An empty or absent attribute writes the fallback and succeeds; text that is not an integer
// returns false with out set to 0.
bool ParseIntAttr(const QDomElement& e, const char* name, int fallback, int& out) {
    const QString text = e.attribute(QLatin1String(name));
    if (text.isEmpty()) return out = fallback, true;
    bool ok = false;
    out = text.toInt(&ok);
    return ok;
}

}  // namespace

SApplication::SApplication(int& argc, char** argv) {
    // An existing application object is reused; ownedApp_ holds only one created here.
    if (!QCoreApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
    // Closing the last window does not quit; the loop ends through Quit, which OnHostDestroyed
    // calls for the main host.
    QApplication::setQuitOnLastWindowClosed(false);
    g_application = this;
    // Each family used by the layouts gets its substitute first and then the fallback font.
    for (const auto& [family, substitute] : kFontSubstitutes)
        QFont::insertSubstitutions(QString::fromUtf8(family), {QString::fromLatin1(substitute),
                                                               QString::fromLatin1(kCjkFallback)});
    // The default until a uidef supplies a <font> element.
    defaultFont_ = MakeFont(QStringLiteral("宋体"), 15);
    RegisterBuiltInControls();
    SWindow::InstallAccessibility();
    LoadQtTranslations(QLocale());
}

bool SApplication::LoadQtTranslations(const QLocale& locale) {
    // The old translator is removed before loading, so a failed load leaves none of ours
    // installed.
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_.get());
        qtTranslator_.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    qtTranslator_ = std::move(translator);
    return true;
}

SApplication::~SApplication() {
    // Cleared in the destructor body, so before any member is destroyed.
    skins_.clear();
    // Only cleared if no later instance took the pointer over.
    if (g_application == this) g_application = nullptr;
}

SApplication* SApplication::getSingletonPtr() {
    return g_application;
}

void SApplication::RegisterBuiltInControls() {
    RegisterWindowClass<SWindow>();
    RegisterWindowClass<SStatic>();
    RegisterWindowClass<SLink>();
    RegisterWindowClass<SButton>();
    RegisterWindowClass<SImageButton>();
    RegisterWindowClass<SImageWnd>();
    RegisterWindowClass<SCaption>();
    RegisterWindowClass<SRadioBox>();
    RegisterWindowClass<SEdit>();
    RegisterWindowClass<SComboBox>();
    RegisterWindowClass<SProgress>();
}

void SApplication::RegisterFactory(const QString& tag, Factory factory) {
    // A later registration for the same tag replaces the earlier one.
    factories_[tag] = std::move(factory);
}

SWindow* SApplication::CreateWindowByName(const QString& tag) const {
    const auto it = factories_.find(tag);
    // An unknown tag gives nullptr.
    return it == factories_.end() ? nullptr : it->second();
}

// A sorted table needs each name strictly greater than the one before, so duplicates fail too; an
// unsorted one is sorted by name and then id. The old table is replaced only on success.
bool SApplication::InitXmlNamedID(const SNamedID* table, int count, bool sorted) {
    std::vector<std::pair<QString, int>> ids;
    for (int i = 0; i < count; ++i) {
        ids.emplace_back(QString::fromUtf8(table[i].name), table[i].id);
        if (sorted && i > 0 && !(ids[i - 1].first < ids[i].first)) {
            lastError_ =
                QStringLiteral("named identifier table not sorted at %1").arg(ids[i].first);
            return false;
        }
    }
    if (!sorted) std::sort(ids.begin(), ids.end());
    namedIds_ = std::move(ids);
    return true;
}

// Binary search over the sorted table; an unknown name yields 0, which cannot be told apart from
// an id of 0.
int SApplication::NamedID(const QString& name) const {
    const auto it =
        std::lower_bound(namedIds_.begin(), namedIds_.end(), name,
                         [](const auto& entry, const QString& key) { return entry.first < key; });
    return it != namedIds_.end() && it->first == name ? it->second : 0;
}

bool SApplication::AddResProvider(std::shared_ptr<IResProvider> provider, const QString& uidef) {
    // Inserted at the front, so the newest provider shadows older ones holding the same name. It
    // stays registered even when the uidef fails.
    providers_.insert(providers_.begin(), std::move(provider));
    return uidef.isEmpty() || LoadUiDefinition(uidef);
}

bool SApplication::LoadResource(const QString& kindColonName, QByteArray& data) const {
    QString kind, name;
    // A name without both parts fails before any provider is asked.
    if (!SplitResourceName(kindColonName, kind, name)) return false;
    for (const auto& provider : providers_)
        if (provider->GetRawBuffer(kind, name, data)) return true;
    return false;
}

bool SApplication::LoadUiDefinition(const QString& uidef) {
    QByteArray xml;
    if (!LoadResource(uidef, xml)) {
        lastError_ = QStringLiteral("UI definition %1 not found").arg(uidef);
        return false;
    }
    QDomDocument doc;
    // The root element must be <uidef>.
    if (!doc.setContent(xml) || doc.documentElement().tagName() != u"uidef") {
        lastError_ = QStringLiteral("UI definition %1 is malformed").arg(uidef);
        return false;
    }
    // Elements are handled in document order, and the first failure stops the loop; tables already
    // filled keep their entries.
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == u"font") {
            int size = 0;
            if (!ParseIntAttr(e, "size", 15, size)) return false;
            // Size defaults to 15 pixels.
            defaultFont_ =
                MakeFont(e.attribute(QStringLiteral("face"), QStringLiteral("宋体")), size);
            continue;
        }
        QByteArray table;
        // Every element other than <font> needs a src naming a resource; an unknown tag still
        // loads its src and then fails as bad.
        if (!LoadResource(e.attribute(QStringLiteral("src")), table)) {
            lastError_ = QStringLiteral("UI definition: table %1 not found")
                             .arg(e.attribute(QStringLiteral("src")));
            return false;
        }
        const bool ok = tag == u"skin"     ? LoadSkinTable(table)
                        : tag == u"string" ? LoadValueTable(table, strings_)
                        : tag == u"color"  ? LoadValueTable(table, colors_)
                                           : false;
        if (!ok) {
            // A more specific message set before this point is kept.
            if (lastError_.isEmpty())
                lastError_ = QStringLiteral("UI definition: bad <%1>").arg(tag);
            return false;
        }
    }
    return true;
}

bool SApplication::LoadValueTable(const QByteArray& xml, QHash<QString, QString>& into) {
    QDomDocument doc;
    if (!doc.setContent(xml)) return false;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        into.insert(e.tagName(), e.attribute(QStringLiteral("value")));
    return true;
}

bool SApplication::LoadSkinTable(const QByteArray& xml) {
    QDomDocument doc;
    if (!doc.setContent(xml)) return false;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        SkinDef def;
        def.src = e.attribute(QStringLiteral("src"));
        // States default to 1 and must be at least 1.
        if (!ParseIntAttr(e, "states", 1, def.states) || def.states < 1) return false;
        def.vertical = e.attribute(QStringLiteral("vertical")) == u"1";
        const QString margin = e.attribute(QStringLiteral("margin"));
        if (!margin.isEmpty()) {
            const auto m = ParseMargins(margin);
            if (!m) return false;
            def.margin = *m;
        }
        const QString name = e.attribute(QStringLiteral("name"));
        if (name.isEmpty() || def.src.isEmpty()) return false;
        skinDefs_.insert(name, def);
        // Drops any cached skin of this name, so the next GetSkin rebuilds it from the new
        // definition.
        skins_.erase(name);
    }
    return true;
}

// Skins are built on first request and cached; a failed build is not cached, so every later call
// tries again.
const SSkin* SApplication::GetSkin(const QString& name) {
    if (const auto it = skins_.find(name); it != skins_.end()) return it->second.get();
    const auto def = skinDefs_.constFind(name);
    if (def == skinDefs_.constEnd()) return nullptr;
    QByteArray data;
    auto skin = std::make_unique<SSkin>();
    if (!LoadResource(def->src, data) || !skin->Load(data, def->states, def->vertical, def->margin))
        return nullptr;
    return skins_.emplace(name, std::move(skin)).first->second.get();
}

QString SApplication::GetString(const QString& name) const {
    return strings_.value(name);
}

bool SApplication::GetColor(const QString& name, QColor& color) const {
    const auto it = colors_.constFind(name);
    return it != colors_.constEnd() && ParseColor(*it, color);
}

QString SApplication::ResolveValue(const QString& value) const {
    // "@string/title" looks up "title", the prefix being eight characters ("@color/" seven); an
    // unknown name returns the original text unchanged.
    if (value.startsWith(u"@string/")) return strings_.value(value.mid(8), value);
    if (value.startsWith(u"@color/")) return colors_.value(value.mid(7), value);
    return value;
}

bool SApplication::ParseColor(const QString& rawText, QColor& color) const {
    const QString text = ResolveValue(rawText).trimmed();
    // "#RRGGBB" or "#RRGGBBAA": "#FF000080" is red 255 with alpha 0x80 = 128.
    if (text.startsWith(u'#') && (text.size() == 7 || text.size() == 9)) {
        bool ok = false;
        const uint value = text.mid(1).toUInt(&ok, 16);
        if (!ok) return false;
        // Eight digits are red, green, blue and then alpha.
        color = text.size() == 7
                    ? QColor::fromRgb(value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)
                    : QColor::fromRgb(value >> 24 & 0xFF, value >> 16 & 0xFF, value >> 8 & 0xFF,
                                      value & 0xFF);
        return true;
    }
    if (text.startsWith(u"rgb(") && text.endsWith(u')')) {
        // The slice drops "rgb(" and ")", so "rgb(1, 2, 3)" yields three parts; each must be 0 to
        // 255.
        const auto parts = QStringView(text).mid(4, text.size() - 5).split(u',');
        if (parts.size() != 3) return false;
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            rgb[i] = parts[i].trimmed().toInt(&ok);
            if (!ok || rgb[i] < 0 || rgb[i] > 255) return false;
        }
        color = QColor(rgb[0], rgb[1], rgb[2]);
        return true;
    }
    return false;
}

// Starts from the base font's family, size and style, and each comma-separated "key:value" item
// overrides one, as in "size:20,bold:1". The size falls back to 15 when the base has no pixel
// size. A missing colon or unknown key returns false with font untouched.
bool SApplication::ParseFont(const QString& text, const QFont& base, QFont& font) const {
    QString family = base.families().value(0, base.family());
    int size = base.pixelSize() > 0 ? base.pixelSize() : 15;
    bool bold = base.bold(), underline = base.underline(), italic = base.italic();
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(u':');
        if (colon <= 0) return false;
        const QString key = part.left(colon).trimmed(), value = part.mid(colon + 1).trimmed();
        bool ok = true;
        if (key == u"face")
            family = value;
        else if (key == u"size")
            ok = (size = value.toInt(&ok)) > 0 && ok;
        else if (key == u"bold")
            bold = value == u"1";
        else if (key == u"underline")
            underline = value == u"1";
        else if (key == u"italic")
            italic = value == u"1";
        else
            return false;
        if (!ok) return false;
    }
    font = MakeFont(family, size);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setItalic(italic);
    return true;
}

QFont SApplication::MakeFont(const QString& family, int pixelSize) {
    QFont font;
    // The fallback family follows, so glyphs the first family lacks come from it; the size is in
    // pixels.
    font.setFamilies({family, QString::fromLatin1(kCjkFallback)});
    font.setPixelSize(pixelSize);
    return font;
}

int SApplication::Run(SHostWnd* mainWnd) {
    mainWnd_ = mainWnd;
    // A main window that is given but not a live window returns 0 without entering the loop; with
    // none, the loop runs until Quit.
    if (mainWnd_ && !mainWnd_->IsWindow()) return 0;
    const int code = QCoreApplication::exec();
    mainWnd_ = nullptr;
    return code;
}

void SApplication::Quit(int code) {
    QCoreApplication::exit(code);
}

void SApplication::OnHostDestroyed(SHostWnd* host) {
    // Only the main host ends the loop; other hosts' destruction is ignored.
    if (host == mainWnd_) Quit(0);
}
