/*
 * Lays out the static progress screen, a centred indicator above two centred labels.
 */
#include "ui/storage_screens/mk_storage_migration_progress_app.h"

#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/storage_screens/mk_storage_screen.h"

#include <QLabel>
#include <QVBoxLayout>

StorageMigrationProgressApp::StorageMigrationProgressApp(QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = MkStorageScreen::setUp(this);
    auto *indicator = new MkCircularProgressIndicator(36, this);
    // The alignment keeps the indicator at its own size in the middle; without it the layout could
    // stretch it across the column.
    column->addWidget(indicator, 0, Qt::AlignHCenter);
    QLabel *heading =
        MkStorageScreen::heading(QStringLiteral("Preparing Mnemark storage..."), 18, this);
    // Centres the text inside the label, which itself fills the column's width.
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel *text = MkStorageScreen::text(
        QStringLiteral("Your existing settings and review history are being copied and verified."),
        this);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
}
