/*
 * Edits a copy of the PDF page settings in a modal dialog and returns it, or none when cancelled.
 * The fields start from the given settings, and each change replaces m_settings with a copy that
 * differs in one value. Continue alone stores that working copy as the result, so changes made
 * before a cancel are lost. The choices travel through the drop-downs as integers and are cast
 * back to their enums in the handlers.
 */
#include "ui/note_export/mk_pdf_export_settings_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kDialogContentWidth = 360;

// A drop-down under its label; the items carry their value as data.
template <typename Value>
QComboBox *pdfAddDropDown(QWidget *parent, QVBoxLayout *layout, const QString &label,
                          const QList<std::pair<QString, Value>> &items, Value current)
{
    auto *caption = new QLabel(label, parent);
    caption->setTextFormat(Qt::PlainText);
    auto *field = new QComboBox(parent);
    for (const auto &[text, value] : items) {
        // As an integer the value can be found again by findData and read back with toInt.
        field->addItem(text, QVariant::fromValue(static_cast<int>(value)));
    }
    // For a value that is not among the items findData gives -1, which leaves the field with
    // nothing selected.
    field->setCurrentIndex(field->findData(static_cast<int>(current)));
    // The buddy ties the caption to its field, so an access key in the label moves the focus
    // there.
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return field;
}

} // namespace

PdfExportSettingsDialog::PdfExportSettingsDialog(const PdfExportSettings &settings,
                                                 QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(texts.pdfExportSettingsTitle());
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(texts.pdfExportSettingsTitle(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    // Relative to the dialog's font, so the heading follows it: 10 points become 13.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *content = new QWidget(this);
    // A fixed width keeps the column the same however long the translated labels are.
    content->setFixedWidth(kDialogContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout adds no gaps of its own; they are set by hand, 12 between the drop-downs and 8
    // above the check box.
    column->setSpacing(0);
    m_paperSize = pdfAddDropDown<PdfExportPaperSize>(
        content, column, texts.pdfExportPageSize(),
        {{texts.pdfExportPageSizeA4(), PdfExportPaperSize::a4},
         {texts.pdfExportPageSizeLetter(), PdfExportPaperSize::letter}},
        settings.paperSize());
    column->addSpacing(12);
    m_orientation = pdfAddDropDown<PdfExportOrientation>(
        content, column, texts.pdfExportOrientation(),
        {{texts.pdfExportPortrait(), PdfExportOrientation::portrait},
         {texts.pdfExportLandscape(), PdfExportOrientation::landscape}},
        settings.orientation());
    column->addSpacing(12);
    m_margin = pdfAddDropDown<PdfExportMargin>(
        content, column, texts.pdfExportMargins(),
        {{texts.pdfExportMarginNarrow(), PdfExportMargin::narrow},
         {texts.pdfExportMarginNormal(), PdfExportMargin::normal},
         {texts.pdfExportMarginWide(), PdfExportMargin::wide}},
        settings.margin());
    column->addSpacing(8);
    m_pageNumbers = new QCheckBox(texts.pdfExportIncludePageNumbers(), content);
    m_pageNumbers->setChecked(settings.includePageNumbers());
    column->addWidget(m_pageNumbers);
    layout->addWidget(content);

    // The activated signal comes from a choice by the user, not from setCurrentIndex, so selecting
    // an item in code would not update m_settings.
    connect(m_paperSize, &QComboBox::activated, this, [this](int index) {
        m_settings = m_settings.copyWith(
            static_cast<PdfExportPaperSize>(m_paperSize->itemData(index).toInt()));
    });
    connect(m_orientation, &QComboBox::activated, this, [this](int index) {
        // The arguments go by position: paper size, orientation, margin, page numbers. An empty
        // one keeps its value, so choosing landscape on A4 with wide margins changes the
        // orientation alone.
        m_settings = m_settings.copyWith(
            std::nullopt, static_cast<PdfExportOrientation>(m_orientation->itemData(index).toInt()));
    });
    connect(m_margin, &QComboBox::activated, this, [this](int index) {
        m_settings = m_settings.copyWith(
            std::nullopt, std::nullopt,
            static_cast<PdfExportMargin>(m_margin->itemData(index).toInt()));
    });
    // The toggled signal also follows changes made in code, but the initial setChecked ran before
    // this connection and does not come through here.
    connect(m_pageNumbers, &QCheckBox::toggled, this, [this](bool checked) {
        m_settings = m_settings.copyWith(std::nullopt, std::nullopt, std::nullopt, checked);
    });

    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    // Qt has no standard Continue button.
    m_continueButton = new QPushButton(tr("Continue"), buttons);
    buttons->addButton(m_continueButton, QDialogButtonBox::AcceptRole);
    if (auto *cancel = qobject_cast<QPushButton *>(m_cancelButton)) {
        mkStyleTextButton(cancel, mkColor(theme.colorScheme.primary));
        // With auto-default off, Enter still goes to Continue while Cancel has the focus.
        cancel->setAutoDefault(false);
    }
    mkStyleFilledButton(m_continueButton, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    m_continueButton->setDefault(true);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_continueButton, &QPushButton::clicked, this, [this] {
        // Stored before accept, because accepting ends the exec loop in ask, which then reads the
        // result.
        m_result = m_settings;
        accept();
    });
}

std::optional<PdfExportSettings> PdfExportSettingsDialog::ask(QWidget *parent,
                                                              const PdfExportSettings &settings)
{
    // The dialog lives on the stack for the length of the call, and exec blocks the caller in a
    // nested event loop, unlike the question dialogs that are awaited.
    PdfExportSettingsDialog dialog(settings, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.result();
}
