/*
 * Builds the heading label, enlarging the font it starts with.
 */
#include "ui/mk_dialog_heading.h"

#include <QLabel>

QLabel *mkDialogHeading(const QString &title, QWidget *parent)
{
    auto *heading = new QLabel(title, parent);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    // A 10 point font becomes 13 points.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    return heading;
}
