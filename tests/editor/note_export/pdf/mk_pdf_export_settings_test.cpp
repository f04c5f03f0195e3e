/*
 * Pins the values of the PDF export settings: their defaults, the page size and margin in points,
 * copying with changes, and the printed names of the enumerations. The settings are compared as
 * values, and copyWith returns a new object while its source stays as it was.
 */
#include "editor/note_export/pdf/mk_pdf_export_settings.h"

#include <gtest/gtest.h>

TEST(PdfExportSettingsTest, DefaultsAreA4PortraitNormalMarginsWithPageNumbers)
{
    const PdfExportSettings settings;
    EXPECT_EQ(settings.paperSize(), PdfExportPaperSize::a4);
    EXPECT_EQ(settings.orientation(), PdfExportOrientation::portrait);
    EXPECT_EQ(settings.margin(), PdfExportMargin::normal);
    EXPECT_TRUE(settings.includePageNumbers());
}

TEST(PdfExportSettingsTest, PageFormatIsInPointsAndSwappedInLandscape)
{
    struct Case
    {
        PdfExportPaperSize paper;
        PdfExportOrientation orientation;
        double width;
        double height;
    };
    // A4 is 210 by 297 millimetres and a point is 1/72 inch, so the width is 210 / 25.4 * 72 =
    // 595.2756. Letter is 8.5 by 11 inches, which gives 612 by 792 exactly.
    const Case cases[] = {
        {PdfExportPaperSize::a4, PdfExportOrientation::portrait, 595.275590551181,
         841.8897637795275},
        {PdfExportPaperSize::a4, PdfExportOrientation::landscape, 841.8897637795275,
         595.275590551181},
        {PdfExportPaperSize::letter, PdfExportOrientation::portrait, 612, 792},
        {PdfExportPaperSize::letter, PdfExportOrientation::landscape, 792, 612},
    };
    for (const Case &c : cases) {
        const PdfExportSettings settings(c.paper, c.orientation, PdfExportMargin::normal, true);
        EXPECT_NEAR(settings.pageFormat().width(), c.width, 1e-9) << toString(c.paper).toStdString();
        EXPECT_NEAR(settings.pageFormat().height(), c.height, 1e-9)
            << toString(c.orientation).toStdString();
    }
}

TEST(PdfExportSettingsTest, MarginsAreTwentyEightFiftyFourAndSeventyTwoPoints)
{
    const std::pair<PdfExportMargin, double> cases[] = {
        {PdfExportMargin::narrow, 28}, {PdfExportMargin::normal, 54}, {PdfExportMargin::wide, 72}};
    for (const auto &[margin, points] : cases) {
        // The arguments go by position: paper, orientation, margin, page numbers. An empty one
        // keeps the present value, so the margin is the one thing that changes here.
        EXPECT_EQ(PdfExportSettings().copyWith(std::nullopt, std::nullopt, margin).marginPoints(),
                  points)
            << toString(margin).toStdString();
    }
}

TEST(PdfExportSettingsTest, CopyWithChangesOnlyWhatIsGiven)
{
    const PdfExportSettings settings;
    const PdfExportSettings letter = settings.copyWith(PdfExportPaperSize::letter);
    EXPECT_EQ(letter, PdfExportSettings(PdfExportPaperSize::letter, PdfExportOrientation::portrait,
                                        PdfExportMargin::normal, true));
    // Starts from the copy that already has letter paper. The paper is not given again, so finding
    // it in the result shows that copies can be chained without falling back to the defaults.
    const PdfExportSettings changed =
        letter.copyWith(std::nullopt, PdfExportOrientation::landscape, PdfExportMargin::wide, false);
    EXPECT_EQ(changed, PdfExportSettings(PdfExportPaperSize::letter,
                                         PdfExportOrientation::landscape, PdfExportMargin::wide,
                                         false));
    // With no argument at all the copy equals its source, even where that source differs from the
    // defaults in all four values.
    EXPECT_EQ(changed.copyWith(), changed);
}

TEST(PdfExportSettingsTest, EnumerationsReadAsTypeAndValueName)
{
    // The text holds the type's name as well as the value's, joined by a dot.
    EXPECT_EQ(toString(PdfExportPaperSize::letter), QStringLiteral("PdfExportPaperSize.letter"));
    EXPECT_EQ(toString(PdfExportOrientation::landscape),
              QStringLiteral("PdfExportOrientation.landscape"));
    EXPECT_EQ(toString(PdfExportMargin::narrow), QStringLiteral("PdfExportMargin.narrow"));
}
