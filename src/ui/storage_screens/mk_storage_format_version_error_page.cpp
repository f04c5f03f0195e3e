/*
 * Builds the error page and drives a rebuild from the click to its outcome. The rebuild button
 * opens a confirmation dialog, and accepting it starts a coroutine that awaits the rebuild handler
 * and catches what it throws. m_busy and m_failure hold the page's state, and refresh() carries
 * them into the widgets, so it has to follow a change to either.
 */
#include "ui/storage_screens/mk_storage_format_version_error_page.h"

#include "logging/mk_app_log_catch.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/storage_screens/mk_storage_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by the page's button, the dialog's confirming button and refresh(), which puts it back
// when the busy state ends.
const QString kRebuildLabel = QStringLiteral("Back up and rebuild");

} // namespace

StorageFormatVersionErrorPage::StorageFormatVersionErrorPage(
    MkUnsupportedStorageFormatVersionException exception, MkStorageRebuild rebuild,
    std::function<void()> quit, QWidget *parent)
    : QWidget(parent)
    , m_exception(std::move(exception))
    , m_rebuild(std::move(rebuild))
{
    QVBoxLayout *column = MkStorageScreen::setUp(this);
    column->addWidget(
        MkStorageScreen::heading(QStringLiteral("Unsupported Mnemark data version"), 22, this));
    column->addWidget(MkStorageScreen::text(
        QStringLiteral("This configuration was written in a format that this version of Mnemark "
                       "cannot read. The file was not changed. Use a compatible Mnemark version, "
                       "or back up and rebuild the data for this version."),
        this));
    column->addWidget(MkStorageScreen::selectableText(mkExceptionText(m_exception), this));

    m_failureHeading = MkStorageScreen::text(
        QStringLiteral("The rebuild failed. The original data was left in place."), this);
    QFont bold = m_failureHeading->font();
    bold.setWeight(QFont::DemiBold);
    m_failureHeading->setFont(bold);
    m_failureText = MkStorageScreen::selectableText(QString(), this);
    column->addWidget(m_failureHeading);
    column->addWidget(m_failureText);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_quitButton = MkStorageScreen::textButton(QStringLiteral("Quit"), this);
    m_rebuildButton = MkStorageScreen::filledButton(kRebuildLabel, this);
    // Fixes the width while the label is still there. refresh() empties the label during a
    // rebuild, and the button could otherwise shrink around the small indicator.
    m_rebuildButton->setMinimumWidth(m_rebuildButton->sizeHint().width());
    // While busy the filled button shows a small indicator in place of its label.
    m_busyIndicator = new MkCircularProgressIndicator(16, m_rebuildButton);
    m_busyIndicator->setColor(Qt::white);
    auto *buttonLayout = new QHBoxLayout(m_rebuildButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(m_busyIndicator, 0, Qt::AlignCenter);
    actions->addWidget(m_quitButton);
    actions->addWidget(m_rebuildButton);
    column->addLayout(actions);

    connect(m_quitButton, &QPushButton::clicked, this,
            mkCatchingAndLogging(QStringLiteral("app"), QStringLiteral("Could not quit"),
                                 std::move(quit)));
    // The wrapper covers only the opening of the dialog, as confirmAndRebuild() returns before the
    // user has answered. A failing rebuild is caught in rebuildAfterConfirmation().
    connect(m_rebuildButton, &QPushButton::clicked, this,
            mkCatchingAndLogging(QStringLiteral("app"),
                                 QStringLiteral("Could not rebuild the storage format"),
                                 [this] { confirmAndRebuild(); }));
    // Applies the starting state, no failure and not busy: the failure labels and the indicator
    // are hidden and both buttons enabled.
    refresh();
}

QString StorageFormatVersionErrorPage::confirmationText(MkStorageFormat format)
{
    switch (format) {
    case MkStorageFormat::appConfig:
        return QStringLiteral(
            "Mnemark will preserve the incompatible configuration beside the original, retain "
            "settings and local workspaces this version understands, and rebuild the "
            "configuration. Unknown newer fields will remain only in the backup. Your note files "
            "are not changed.");
    case MkStorageFormat::startupConfig:
        return QStringLiteral(
            "Mnemark will preserve the incompatible startup file beside the original, retain "
            "settings this version understands, and rebuild the startup data. Unknown newer "
            "fields will remain only in the backup.");
    case MkStorageFormat::cloudWorkspaceRegistry:
        return QStringLiteral(
            "Mnemark will preserve the incompatible cloud-workspace registry beside the original, "
            "retain registrations this version understands, and rebuild the registry. Unknown "
            "newer fields will remain only in the backup. Remote files are not changed.");
    case MkStorageFormat::searchIndex:
        return QStringLiteral(
            "Mnemark will continue storage migration without importing the incompatible legacy "
            "review-history database. That source database will remain unchanged so it can be "
            "recovered with a compatible Mnemark version later. Your note files are not changed.");
    }
    // Reached only by a value outside the cases above, which gives a dialog without an
    // explanation. With no default label, a compiler can warn when a new format lacks its case.
    return {};
}

void StorageFormatVersionErrorPage::confirmAndRebuild()
{
    // m_busy covers a rebuild under way, m_confirmation a dialog that still exists. The QPointer
    // turns null by itself when the dialog is deleted, so a later click can open a new one.
    if (m_busy || m_confirmation) {
        return;
    }
    auto *dialog = new QDialog(this);
    // Without this, each answered dialog would remain a hidden child until the page itself is
    // destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Back up and rebuild?"));
    dialog->setPalette(palette());
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(MkStorageScreen::heading(QStringLiteral("Back up and rebuild?"), 20, dialog));
    layout->addWidget(MkStorageScreen::text(confirmationText(m_exception.format()), dialog));
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *cancel = MkStorageScreen::textButton(QStringLiteral("Cancel"), dialog);
    QPushButton *confirm = MkStorageScreen::filledButton(kRebuildLabel, dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    layout->addLayout(actions);
    // Both buttons end in finished(), as Escape and closing the window do, so a single handler
    // below sees the answer.
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // Dismissing the dialog counts as no; the page answers only while it is still shown, which
    // the dialog's being its child guarantees.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) {
            rebuildAfterConfirmation();
        }
    });
    m_confirmation = dialog;
    // open() returns at once, so the answer arrives later through finished() and no nested event
    // loop runs here.
    dialog->open();
}

// Runs the rebuild and records its outcome. The caller drops the returned task, so nobody would
// see an exception leaving it; the rebuild's own are caught and shown on the page.
QCoro::Task<void> StorageFormatVersionErrorPage::rebuildAfterConfirmation()
{
    // The page may be destroyed during the wait, for instance when its owner replaces it after a
    // successful rebuild. Members may be used again only after the guard check below.
    QPointer<StorageFormatVersionErrorPage> guard(this);
    m_busy = true;
    // Clears the previous attempt's error, so a retry does not run with the old failure still on
    // display.
    m_failure = nullptr;
    refresh();
    // A local copy keeps the handler alive while it is awaited, even if the page and m_rebuild are
    // gone.
    MkStorageRebuild rebuild = m_rebuild;
    // Held in a local, since m_failure may no longer exist when the exception arrives.
    std::exception_ptr failure;
    try {
        co_await rebuild();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        co_return;
    }
    // Still null after a success, which keeps the failure labels hidden if the page remains.
    m_failure = failure;
    m_busy = false;
    refresh();
}

// Derives the widgets from m_busy and m_failure. During a rebuild both buttons are disabled and
// the indicator replaces the label; after a failed one the buttons work again and the heading and
// error text appear.
void StorageFormatVersionErrorPage::refresh()
{
    m_failureHeading->setVisible(m_failure != nullptr);
    m_failureText->setVisible(m_failure != nullptr);
    m_failureText->setText(m_failure ? mkAppLogErrorText(m_failure) : QString());
    m_quitButton->setEnabled(!m_busy);
    m_rebuildButton->setEnabled(!m_busy);
    m_rebuildButton->setText(m_busy ? QString() : kRebuildLabel);
    m_busyIndicator->setVisible(m_busy);
}
