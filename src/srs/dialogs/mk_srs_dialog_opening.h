#pragma once

#include <QCoroTask>

class QDialog;
class QWidget;

// Opens a review dialog window-modal without a nested event loop, fading it in unless
// animations are off where it opens, and completes once it closed. False when it went away
// meanwhile. The caller deletes it.
QCoro::Task<bool> mkOpenSrsDialogAndWait(QDialog *dialog, QWidget *context);
