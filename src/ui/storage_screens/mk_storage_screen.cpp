/*
 * Builds the common frame and the widgets of the storage screens. setUp() gives a bare widget its
 * palette and a centred column and returns the column's layout; the other functions make labels
 * and buttons that the caller adds to it. Headings and selectable texts are made through text(),
 * so its plain format and word wrap hold for them too.
 */
#include "ui/storage_screens/mk_storage_screen.h"

#include "ui/controls/mk_filled_button.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kPrimary(0x67, 0x50, 0xA4);

QPalette plainLightPalette()
{
    // Qt derives a full palette from this one colour, so roles not set below do not come from the
    // system's theme.
    QPalette palette{QColor(Qt::white)};
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1C, 0x1B, 0x1F));
    palette.setColor(QPalette::Text, QColor(0x1C, 0x1B, 0x1F));
    palette.setColor(QPalette::Button, QColor(0xF3, 0xED, 0xF7));
    palette.setColor(QPalette::ButtonText, kPrimary);
    palette.setColor(QPalette::Highlight, kPrimary);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

// The screen must not have a layout yet, because the grid is installed as its layout.
QVBoxLayout *MkStorageScreen::setUp(QWidget *screen)
{
    screen->setPalette(plainLightPalette());
    // A plain child widget does not paint its own background by default, so the white of the
    // palette would not show.
    screen->setAutoFillBackground(true);

    // A grid with stretching borders keeps the column centred in both directions.
    auto *outer = new QGridLayout(screen);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setRowStretch(0, 1);
    outer->setRowStretch(2, 1);
    outer->setColumnStretch(0, 1);
    outer->setColumnStretch(2, 1);
    // In a screen 1000 pixels wide the margins leave 952; the column stops at 560 and the side
    // columns share the remaining 392, less any spacing.
    outer->setColumnStretch(1, 1000); // as wide as allowed, the borders take the rest
    auto *column = new QWidget(screen);
    column->setMaximumWidth(kMaximumContentWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(column, 1, 1);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return layout;
}

QLabel *MkStorageScreen::heading(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = MkStorageScreen::text(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel *MkStorageScreen::text(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Left to detect the format, QLabel could take an error message containing tags for rich text;
    // this shows it as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *MkStorageScreen::selectableText(const QString &text, QWidget *parent)
{
    auto *label = MkStorageScreen::text(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QPushButton *MkStorageScreen::filledButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    mkStyleFilledButton(button, kPrimary, Qt::white);
    return button;
}

QPushButton *MkStorageScreen::textButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    mkStyleTextButton(button, kPrimary);
    return button;
}
