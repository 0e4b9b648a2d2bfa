#include "ui/pelicap_ui.h"

#include "ui/named_ids.h"
#include "ui/s_progress1.h"
#include "ui/toolkit/s_wke_webkit.h"
#include "ui/toolkit/wke_library.h"

std::shared_ptr<IResProvider> CreatePelicapResProvider() {
    // Resources of a static library need an explicit start-up call.
    Q_INIT_RESOURCE(pelicap_resources);
    return std::make_shared<SQrcResProvider>(QStringLiteral(":/pelicap"));
}

bool InitPelicapUi(SApplication& app, QString* error) {
    app.RegisterWindowClass<SProgress1>();
    // The web view library from the program's folder; without it web view controls stay blank.
    WkeLibraryStart();
    app.RegisterWindowClass<SWkeWebkit>();
    bool ok =
        app.InitXmlNamedID(kNamedIds, kNamedIdCount, true) &&
        app.AddResProvider(CreatePelicapResProvider(), QString::fromLatin1(kUiDefinitionName));
    if (!ok && error) *error = app.GetLastError();
    return ok;
}
