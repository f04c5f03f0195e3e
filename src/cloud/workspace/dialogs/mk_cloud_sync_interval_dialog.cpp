/*
 * Builds a modal list of flat buttons, one per interval choice, and records the value of the one
 * clicked. The constructor does all the work: it marks the saved choice and wires each button to
 * store its value and accept the dialog. Closing in another way leaves the chosen value empty, so
 * a caller can tell a cancel from a pick.
 */
#include "cloud/workspace/dialogs/mk_cloud_sync_interval_dialog.h"

#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MkCloudSyncIntervalDialog::MkCloudSyncIntervalDialog(QList<MkCloudSyncIntervalChoice> choices, int saved,
                                                     QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("cloudSyncInterval"));
    const QString title = QStringLiteral("Synchronization interval");
    setWindowTitle(title);
    setModal(true);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);
    auto *explanation = new QLabel(
        QStringLiteral("Controls background checks for remote changes. Uploads and Refresh still work "
                       "in Manual mode."),
        this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    for (qsizetype index = 0; index < choices.size(); ++index) {
        const MkCloudSyncIntervalChoice &choice = choices.at(index);
        auto *option = new QPushButton(this);
        option->setFlat(true);
        // Push buttons in a dialog are auto-default otherwise, and Enter could then pick an option
        // that nobody aimed at.
        option->setAutoDefault(false);
        // The button has no text of its own, as its label is a child widget, so assistive tools
        // need the name set here.
        option->setAccessibleName(choice.label);
        option->setMinimumHeight(36);
        auto *row = new QHBoxLayout(option);
        row->setContentsMargins(0, 0, 8, 0);
        row->setSpacing(0);
        // Each row gets this slot, ticked or not, so that the labels line up.
        auto *slot = new QLabel(option);
        slot->setFixedWidth(kCheckSlotWidth);
        slot->setAlignment(Qt::AlignCenter);
        if (choice.value == saved) {
            // With values -1, 0 and 300 and a saved 300 this becomes 2; without a match it stays
            // empty.
            m_ticked = int(index);
            slot->setObjectName(QStringLiteral("check"));
            slot->setPixmap(mkMaterialIconPixmap(QStringLiteral("check"), kCheckSize,
                                                 mkColor(theme.colorScheme.primary),
                                                 devicePixelRatioF()));
        }
        auto *label = new QLabel(choice.label, option);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(slot);
        row->addWidget(label, 1);
        // The value is captured by copy because the choices list dies with the constructor. It is
        // stored before accept(), so handlers of the closing signals already see it.
        connect(option, &QPushButton::clicked, this, [this, value = choice.value] {
            m_chosen = value;
            accept();
        });
        layout->addWidget(option);
        m_options.append(option);
    }
}
