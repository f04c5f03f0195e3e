/*
 * Opens a dialog, suspends the caller until it finishes, and reports whether the dialog object
 * still exists.
 */
#include "srs/dialogs/mk_srs_dialog_opening.h"

#include "ui/appearance/mk_dialog_fade_in.h"

#include <QDialog>
#include <QPointer>

#include <QCoroSignal>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kSrsDialogFadeIn{150};

} // namespace

QCoro::Task<bool> mkOpenSrsDialogAndWait(QDialog *dialog, QWidget *context)
{
    // Turns null if the dialog is destroyed during the wait.
    QPointer<QDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    mkShowDialogFadingIn(dialog, context, kSrsDialogFadeIn, &QDialog::open);
    co_await qCoro(dialog, &QDialog::finished);
    co_return !guard.isNull();
}
