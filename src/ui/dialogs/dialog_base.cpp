/*
 * Maps the shared close, cancel and OK clicks to dialog results.
 */
#include "ui/dialogs/dialog_base.h"

bool CDialogBase::OnEvent(SEvent& event) {
    if (event.id != EVT_CMD) return SHostDialog::OnEvent(event);
    if (event.nameFrom == u"btn_close") {
        EndDialog(kResultClosed);
    } else if (event.nameFrom == u"btn_dir_cancel") {
        EndDialog(kResultCancelled);
    } else if (event.idFrom == IDOK) {
        // OnConfirm runs first, so a dialog can read its controls' choices before the dialog ends.
        OnConfirm();
        EndDialog(kResultConfirmed);
    } else {
        return SHostDialog::OnEvent(event);
    }
    return true;
}
