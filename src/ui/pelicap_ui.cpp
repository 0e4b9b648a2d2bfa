#include "ui/pelicap_ui.h"

#include "ui/named_ids.h"
#include "ui/s_progress1.h"

std::shared_ptr<IResProvider> CreatePelicapResProvider() {
    // Resources of a static library need an explicit start-up call.
    Q_INIT_RESOURCE(pelicap_resources);
    return std::make_shared<SQrcResProvider>(QStringLiteral(":/pelicap"));
}

bool InitPelicapUi(SApplication& app, QString* error) {
    app.RegisterWindowClass<SProgress1>();
    bool ok =
        app.InitXmlNamedID(kNamedIds, kNamedIdCount, true) &&
        app.AddResProvider(CreatePelicapResProvider(), QString::fromLatin1(kUiDefinitionName));
    if (!ok && error) *error = app.GetLastError();
    return ok;
}
