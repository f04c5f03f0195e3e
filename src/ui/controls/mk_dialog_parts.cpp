/*
 * Builds the parts that dialogs add to a layout of their own: a heading label and a row with a
 * cancel and a confirm button. Both functions append to the layout they get, so the order of the
 * calls is the order on screen. Cancel is wired to reject here, while the confirm button comes
 * back unconnected for the caller to wire.
 */
#include "ui/controls/mk_dialog_parts.h"

#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_theme_palette.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

QLabel *mkAddDialogHeading(QDialog &dialog, QBoxLayout &layout, const QString &title)
{
    auto *heading = new QLabel(title, &dialog);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    // Scales the inherited size rather than setting one: a 10-point font gives a 13-point heading.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    layout.addWidget(heading);
    return heading;
}

MkDialogButtons mkAddCancelConfirmButtons(QDialog &dialog, QBoxLayout &layout,
                                          const QString &cancelLabel, const QString &confirmLabel,
                                          const MkThemeData &theme)
{
    auto *buttons = new QDialogButtonBox(&dialog);
    MkDialogButtons result;
    result.cancel = new QPushButton(cancelLabel, buttons);
    result.confirm = new QPushButton(confirmLabel, buttons);
    mkStyleTextButton(result.cancel, mkColor(theme.colorScheme.primary));
    mkStyleFilledButton(result.confirm, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    // The button box places its buttons by role, in the order the platform expects.
    buttons->addButton(result.cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(result.confirm, QDialogButtonBox::AcceptRole);
    result.cancel->setAutoDefault(false);
    result.confirm->setAutoDefault(false);
    layout.addWidget(buttons);
    QObject::connect(result.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return result;
}
