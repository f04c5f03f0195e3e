#pragma once

#include "editor/note_export/pdf/mk_pdf_export_settings.h"

#include <QDialog>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QPushButton;

// Asks for the paper, orientation, margins and page numbering of a PDF export, starting from
// the given settings. Continue gives the settings shown; Cancel, Escape or closing give none.
class PdfExportSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit PdfExportSettingsDialog(const PdfExportSettings &settings, QWidget *parent = nullptr);

    // Shows the dialog modally and gives its result.
    static std::optional<PdfExportSettings> ask(QWidget *parent, const PdfExportSettings &settings);

    // What the dialog shows now; the result once Continue was pressed.
    const PdfExportSettings &settings() const { return m_settings; }
    const std::optional<PdfExportSettings> &result() const { return m_result; }

    QComboBox *paperSizeField() const { return m_paperSize; }
    QComboBox *orientationField() const { return m_orientation; }
    QComboBox *marginField() const { return m_margin; }
    QCheckBox *pageNumbersSwitch() const { return m_pageNumbers; }
    QAbstractButton *cancelButton() const { return m_cancelButton; }
    QPushButton *continueButton() const { return m_continueButton; }

private:
    PdfExportSettings m_settings;
    std::optional<PdfExportSettings> m_result;
    QComboBox *m_paperSize = nullptr;
    QComboBox *m_orientation = nullptr;
    QComboBox *m_margin = nullptr;
    QCheckBox *m_pageNumbers = nullptr;
    QAbstractButton *m_cancelButton = nullptr;
    QPushButton *m_continueButton = nullptr;
};
