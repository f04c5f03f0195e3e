#pragma once

#include <QString>

class QLabel;
class QWidget;

// The heading at the top of the program's dialogs: the title again, as plain text, 1.3 times the
// body size.
QLabel *mkDialogHeading(const QString &title, QWidget *parent);
