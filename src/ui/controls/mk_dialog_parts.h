#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
struct MkThemeData;

// The pieces the program's small dialogs share.

// The dialog's title as its first, larger line (plain text).
QLabel *mkAddDialogHeading(QDialog &dialog, QBoxLayout &layout, const QString &title);

struct MkDialogButtons
{
    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
};

// A text cancel button that rejects the dialog and a filled confirm button, at the end of the
// layout. Neither is a default button, so Enter in a field submits through the field alone.
MkDialogButtons mkAddCancelConfirmButtons(QDialog &dialog, QBoxLayout &layout,
                                          const QString &cancelLabel, const QString &confirmLabel,
                                          const MkThemeData &theme);
