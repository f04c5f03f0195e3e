#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

enum class PdfExportPaperSize
{
    a4,
    letter,
};

enum class PdfExportOrientation
{
    portrait,
    landscape,
};

enum class PdfExportMargin
{
    narrow,
    normal,
    wide,
};

// "PdfExportPaperSize.a4" and so on: the type name, a point and the value name.
QString toString(PdfExportPaperSize value);
QString toString(PdfExportOrientation value);
QString toString(PdfExportMargin value);

// The paper, orientation, margins and page numbering of one PDF export. Remembered only for the
// life of the workspace page, so it has no stored form.
class PdfExportSettings
{
public:
    PdfExportSettings() = default;
    PdfExportSettings(PdfExportPaperSize paperSize, PdfExportOrientation orientation,
                      PdfExportMargin margin, bool includePageNumbers)
        : m_paperSize(paperSize), m_orientation(orientation), m_margin(margin),
          m_includePageNumbers(includePageNumbers)
    {
    }

    PdfExportPaperSize paperSize() const { return m_paperSize; }
    PdfExportOrientation orientation() const { return m_orientation; }
    PdfExportMargin margin() const { return m_margin; }
    bool includePageNumbers() const { return m_includePageNumbers; }

    PdfExportSettings copyWith(std::optional<PdfExportPaperSize> paperSize = std::nullopt,
                               std::optional<PdfExportOrientation> orientation = std::nullopt,
                               std::optional<PdfExportMargin> margin = std::nullopt,
                               std::optional<bool> includePageNumbers = std::nullopt) const;

    // The page in PDF points (1/72 inch), width and height swapped in landscape.
    QSizeF pageFormat() const;
    // The margin on all four sides of every page, in points.
    double marginPoints() const;

    bool operator==(const PdfExportSettings &) const = default;

private:
    PdfExportPaperSize m_paperSize = PdfExportPaperSize::a4;
    PdfExportOrientation m_orientation = PdfExportOrientation::portrait;
    PdfExportMargin m_margin = PdfExportMargin::normal;
    bool m_includePageNumbers = true;
};
