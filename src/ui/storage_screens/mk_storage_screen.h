#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The frame of the screens shown when storage is not ready, before the user's language and
// theme are known: a plain light look with a white background and fixed English texts, the
// content centred and at most 560 pixels wide.
namespace MkStorageScreen {

inline constexpr int kMaximumContentWidth = 560;

// Gives `screen` the plain light palette and returns the column its content goes into.
QVBoxLayout *setUp(QWidget *screen);

QLabel *heading(const QString &text, int pixelSize, QWidget *parent);
QLabel *text(const QString &text, QWidget *parent);
// Outside text (an error's message) that the user can select and copy.
QLabel *selectableText(const QString &text, QWidget *parent);
QPushButton *filledButton(const QString &label, QWidget *parent);
QPushButton *textButton(const QString &label, QWidget *parent);

} // namespace MkStorageScreen
