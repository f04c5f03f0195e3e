/*
 * Lays out the closing screen of a failed migration: a fixed heading and advice, the error text it
 * was given, and a button that calls the quit handler.
 */
#include "ui/storage_screens/mk_storage_migration_error_app.h"

#include "logging/mk_app_log_catch.h"
#include "ui/storage_screens/mk_storage_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StorageMigrationErrorApp::StorageMigrationErrorApp(const QString &errorText,
                                                   std::function<void()> quitApp, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = MkStorageScreen::setUp(this);
    column->addWidget(
        MkStorageScreen::heading(QStringLiteral("Could not prepare Mnemark storage"), 22, this));
    column->addWidget(MkStorageScreen::text(
        QStringLiteral("Your existing data was left unchanged. Close every Mnemark window and "
                       "try again."),
        this));
    column->addWidget(MkStorageScreen::selectableText(errorText, this));
    auto *actions = new QHBoxLayout;
    // The stretch takes the spare width, which pushes the button to the end of the row.
    actions->addStretch(1);
    m_quitButton = MkStorageScreen::filledButton(QStringLiteral("Quit"), this);
    actions->addWidget(m_quitButton);
    column->addLayout(actions);
    // The quit handler moves into the connection, so the screen keeps no copy; the connection ends
    // with the button or the screen.
    connect(m_quitButton, &QPushButton::clicked, this,
            mkCatchingAndLogging(QStringLiteral("app"), QStringLiteral("Could not quit"),
                                 std::move(quitApp)));
}
