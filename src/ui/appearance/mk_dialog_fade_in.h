#pragma once

#include <chrono>

class QDialog;
class QWidget;

// Shows the dialog through `show` (QDialog::open for a window-modal one, QWidget::show for a
// modeless one), fading it in over `fadeIn` unless animations are off where it opens.
void mkShowDialogFadingIn(QDialog *dialog, const QWidget *context, std::chrono::milliseconds fadeIn,
                          void (QDialog::*show)());
