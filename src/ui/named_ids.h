// The named control identifiers of Pelicap's layouts, sorted by name, for
// SApplication::InitXmlNamedID. Standard buttons carry the dialog results (btn_dir_ok 1,
// btn_dir_cancel 2), the close dialog's radios 10001 and 10002; the other names count up
// from 65536.
#pragma once

#include "ui/toolkit/s_application.h"

extern const SNamedID kNamedIds[];
extern const int kNamedIdCount;
