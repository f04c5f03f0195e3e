#pragma once

#include <QColor>

class QPushButton;

// Gives a push button the look of a filled (primary) button or of a flat text button, through
// its palette so that the stock style keeps drawing focus and pressed states.
void mkStyleFilledButton(QPushButton *button, const QColor &background, const QColor &foreground);
void mkStyleTextButton(QPushButton *button, const QColor &foreground);
