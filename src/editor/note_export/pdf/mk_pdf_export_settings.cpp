/*
 * Gives the PDF export settings their names, their altered copies and their measures in points.
 * The settings have no setters, so a change goes through copyWith, which returns a new value. The
 * page size and the margin are worked out from the enum values at each call and not stored.
 */
#include "editor/note_export/pdf/mk_pdf_export_settings.h"

QString toString(PdfExportPaperSize value)
{
    return value == PdfExportPaperSize::a4 ? QStringLiteral("PdfExportPaperSize.a4")
                                           : QStringLiteral("PdfExportPaperSize.letter");
}

QString toString(PdfExportOrientation value)
{
    return value == PdfExportOrientation::portrait
               ? QStringLiteral("PdfExportOrientation.portrait")
               : QStringLiteral("PdfExportOrientation.landscape");
}

QString toString(PdfExportMargin value)
{
    switch (value) {
    case PdfExportMargin::narrow:
        return QStringLiteral("PdfExportMargin.narrow");
    case PdfExportMargin::normal:
        return QStringLiteral("PdfExportMargin.normal");
    case PdfExportMargin::wide:
        return QStringLiteral("PdfExportMargin.wide");
    }
    return {};
}

// An argument left out keeps the present value; a given false still counts as given, so page
// numbers can be switched off.
PdfExportSettings PdfExportSettings::copyWith(std::optional<PdfExportPaperSize> paperSize,
                                              std::optional<PdfExportOrientation> orientation,
                                              std::optional<PdfExportMargin> margin,
                                              std::optional<bool> includePageNumbers) const
{
    return PdfExportSettings(paperSize.value_or(m_paperSize), orientation.value_or(m_orientation),
                             margin.value_or(m_margin),
                             includePageNumbers.value_or(m_includePageNumbers));
}

QSizeF PdfExportSettings::pageFormat() const
{
    // 210 by 297 mm, and 8.5 by 11 inches.
    constexpr double pointsPerMillimetre = 72.0 / 25.4;
    // A4 comes to about 595.28 by 841.89 points.
    const QSizeF portrait = m_paperSize == PdfExportPaperSize::a4
                                ? QSizeF(210.0 * pointsPerMillimetre, 297.0 * pointsPerMillimetre)
                                : QSizeF(612.0, 792.0);
    return m_orientation == PdfExportOrientation::portrait ? portrait : portrait.transposed();
}

// Normal is three quarters of an inch and wide a full inch; portrait A4 with normal margins leaves
// 595.28 - 108 = 487.28 points for text.
double PdfExportSettings::marginPoints() const
{
    switch (m_margin) {
    case PdfExportMargin::narrow:
        return 28.0;
    case PdfExportMargin::normal:
        return 54.0;
    case PdfExportMargin::wide:
        return 72.0;
    }
    return 54.0;
}
