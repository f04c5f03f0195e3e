/*
 * Shows a dialog through the given member function, with an opacity animation from 0 to 1 when the
 * resulting duration is positive.
 */
#include "ui/appearance/mk_dialog_fade_in.h"

#include "ui/appearance/mk_motion.h"

#include <QDialog>
#include <QPropertyAnimation>

#include <optional>

void mkShowDialogFadingIn(QDialog *dialog, const QWidget *context, std::chrono::milliseconds fadeIn,
                          void (QDialog::*show)())
{
    const std::optional<MkAnimationStyle> style = MkMotion::animationStyleOf(context);
    // A style is returned only when animations are off, and its duration is zero, so the dialog
    // then opens without a fade.
    const std::chrono::milliseconds duration = style ? style->duration : fadeIn;
    if (duration.count() <= 0) {
        (dialog->*show)();
        return;
    }
    auto *fade = new QPropertyAnimation(dialog, "windowOpacity", dialog);
    fade->setDuration(static_cast<int>(duration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Set before showing, so that the dialog doesn't flash at full opacity before the fade starts.
    dialog->setWindowOpacity(0.0);
    (dialog->*show)();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
