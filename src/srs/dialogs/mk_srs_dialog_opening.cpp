#include "srs/dialogs/mk_srs_dialog_opening.h"

#include "ui/appearance/mk_motion.h"

#include <QDialog>
#include <QPointer>
#include <QPropertyAnimation>

#include <QCoroSignal>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kSrsDialogFadeIn{150};

} // namespace

QCoro::Task<bool> mkOpenSrsDialogAndWait(QDialog *dialog, QWidget *context)
{
    QPointer<QDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::optional<MkAnimationStyle> style = MkMotion::animationStyleOf(context);
    const std::chrono::milliseconds duration = style ? style->duration : kSrsDialogFadeIn;
    if (duration.count() > 0) {
        auto *fade = new QPropertyAnimation(dialog, "windowOpacity", dialog);
        fade->setDuration(static_cast<int>(duration.count()));
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        dialog->setWindowOpacity(0.0);
        dialog->open();
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        dialog->open();
    }
    co_await qCoro(dialog, &QDialog::finished);
    co_return !guard.isNull();
}
