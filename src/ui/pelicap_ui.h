// Pelicap's resources and custom controls on the toolkit.
//
// CreatePelicapResProvider serves the resources compiled in from src/ui/res, addressed as
// kind + ":" + name ("LAYOUT:XML_TIP", "PNG:LOGO_PNG", "SMENU:menuex_test", "UIDEF:XML_INIT").
// InitPelicapUi does what start-up does with them, in its order: registers the SProgress1
// factory, starts the web view library (libwke.so, ui/toolkit/wke_library.h) and registers the
// SWkeWebkit factory, then the named identifiers, and the provider with the UI definition
// "uidef:xml_init". The web view library is ended by WkeLibraryEnd once the windows are gone.
//
// Threads: the user-interface thread, after the SApplication exists.
#pragma once

#include <QString>
#include <memory>

#include "ui/toolkit/res_provider.h"
#include "ui/toolkit/s_application.h"

inline constexpr const char* kUiDefinitionName = "uidef:xml_init";

std::shared_ptr<IResProvider> CreatePelicapResProvider();

// False (with the reason in `error`) when the resources are missing or malformed.
bool InitPelicapUi(SApplication& app, QString* error = nullptr);
