/*
 * Recolours a push button by changing a copy of its current palette and setting it back, so the
 * roles not named here keep their colours.
 */
#include "ui/controls/mk_filled_button.h"

#include <QPalette>
#include <QPushButton>

void mkStyleFilledButton(QPushButton *button, const QColor &background, const QColor &foreground)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, background);
    palette.setColor(QPalette::ButtonText, foreground);
    button->setPalette(palette);
    button->setAutoFillBackground(true);
}

void mkStyleTextButton(QPushButton *button, const QColor &foreground)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, foreground);
    button->setPalette(palette);
    button->setFlat(true);
}
