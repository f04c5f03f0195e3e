/*
 * Shows a list of libraries beside a read-only pane with the licence text of the selected one. The
 * list's row number is the index into m_entries, so both must keep the same order: sorting or
 * filtering the list alone would show the wrong text. Selecting a row is the single path that
 * fills the pane, also for the first entry at opening.
 */
#include "help/mk_licenses_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

MkLicensesDialog::MkLicensesDialog(const QIcon &applicationIcon, const QString &versionText,
                                   QList<Entry> entries, QWidget *parent)
    : QDialog(parent), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("licensesDialog"));
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    QString title = texts.menuThirdPartyLicenses();
    // The title reuses the menu text, whose closing ellipsis makes no sense on a window:
    // "Licences…" becomes "Licences". Just the single character U+2026 is removed; three separate
    // dots would stay.
    if (title.endsWith(QChar(0x2026))) {
        title.chop(1);
    }
    setWindowTitle(title);
    resize(760, 560);

    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(applicationIcon.pixmap(40, 40));
    header->addWidget(icon);
    auto *name = new QLabel(QStringLiteral("Mnemark\n") + versionText, this);
    name->setTextFormat(Qt::PlainText);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(name);
    header->addStretch(1);
    layout->addLayout(header);

    auto *splitter = new QSplitter(this);
    m_libraries = new QListWidget(splitter);
    for (const Entry &entry : m_entries) {
        m_libraries->addItem(entry.library);
    }
    m_text = new QPlainTextEdit(splitter);
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Only the text pane has a stretch factor, so it takes the extra width when the dialog grows
    // while the list keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 540});
    layout->addWidget(splitter, 1);
    // Row is -1 when nothing is selected; the range check then clears the pane instead of indexing
    // outside m_entries.
    connect(m_libraries, &QListWidget::currentRowChanged, this, [this](int row) {
        m_text->setPlainText(row >= 0 && row < m_entries.size() ? m_entries.at(row).text : QString());
    });
    // Must follow the connect above, because the change from no row to row 0 is what loads the
    // first text. With no entries the pane stays empty.
    if (!m_entries.isEmpty()) {
        m_libraries->setCurrentRow(0);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    const QColor primary = mkColor(theme.colorScheme.primary);
    // The help role neither accepts nor rejects, so the dialog stays open behind Qt's box.
    m_aboutQt = buttons->addButton(QStringLiteral("About Qt"), QDialogButtonBox::HelpRole);
    mkStyleTextButton(m_aboutQt, primary);
    mkStyleTextButton(buttons->button(QDialogButtonBox::Close), primary);
    connect(m_aboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
