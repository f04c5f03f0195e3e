/*
 * Renders SVG files with both rsvg-convert and Pictavia and checks that the images agree within a
 * tolerance that depends on the kind of content. The comparisons run through compareFile, which
 * returns an Outcome that the tests turn into a pass or a described failure. The inputs are a
 * manifest of fixtures, a sample of Material icons, and Mermaid diagrams without and with their
 * text. Two harness tests check the manifest and the comparison themselves, since a faulty
 * tolerance would let the rest pass wrongly. Known differences are still rendered, and are
 * reported when they come within tolerance.
 */
#include "support/svg_reference/mk_svg_reference.h"

#include "support/mk_test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// Before the application starts, so our fonts are the harness's as they are rsvg-convert's.
const bool kFontsChosen = (mkUseSvgReferenceFonts(), true);

// Pixel widths handed to rsvg-convert; the height follows from its result. The sample below is a
// number of icons, not a size.
constexpr int kRowWidth = 300;
constexpr int kIconWidth = 48;
constexpr int kIconSample = 300;

// Result of one file's comparison. When error is set no comparison took place: accepted stays
// false and difference keeps its defaults, so callers check error first.
struct Outcome
{
    bool accepted = false;
    MkSvgPixelDifference difference;
    QString error;
    // Filled in for a rejected comparison alone, as what mkWriteSvgReferenceStrip returned.
    QString strip;
};

// Reads the file at path, while name only labels the strip. The two differ for a diagram rendered
// from a scratch copy, which still reports under its fixture name.
Outcome compareFile(const QString &path, const QString &name, int width, MkSvgReferenceRow::Kind kind)
{
    Outcome outcome;
    const MkSvgRenderResult expected = mkRenderSvgWithRsvg(path, width);
    if (!expected.error.isEmpty()) {
        outcome.error = expected.error;
        return outcome;
    }
    // Pictavia is asked for the exact size rsvg-convert produced, so rsvg-convert has to run
    // first. Working out the height separately could round it differently and make the images
    // incomparable.
    const MkSvgRenderResult actual = mkRenderSvgWithPictavia(path, expected.image.size());
    if (!actual.error.isEmpty()) {
        outcome.error = actual.error;
        return outcome;
    }
    outcome.difference = mkComparePixels(expected.image, actual.image);
    outcome.accepted = mkSvgDifferenceAccepted(outcome.difference, kind);
    if (!outcome.accepted) {
        outcome.strip = mkWriteSvgReferenceStrip(name, expected.image, actual.image);
    }
    return outcome;
}

std::string describe(const Outcome &outcome)
{
    // The fraction is turned into a percentage, so 0.005 prints as 0.500. The strip is inserted
    // last because a percent sign with a digit in it would otherwise be taken for a later
    // placeholder.
    return QStringLiteral("%1 % of pixels over 16/255, blurred %2/255, ink boxes %3 px apart; %4")
        .arg(outcome.difference.fractionOver16 * 100, 0, 'f', 3)
        .arg(outcome.difference.blurredMax)
        .arg(outcome.difference.inkBoxDistance)
        .arg(outcome.strip)
        .toStdString();
}

class SvgReferenceTest : public testing::TestWithParam<MkSvgReferenceRow>
{
};

// GoogleTest accepts letters, digits and underscores in these names and wants them unique. A file
// a-b.c.svg gives the base name a-b.c and then a_b_c, so two fixtures that differ in folder or
// punctuation alone would clash.
std::string rowName(const testing::TestParamInfo<MkSvgReferenceRow> &info)
{
    std::string name = QFileInfo(info.param.file).completeBaseName().toStdString();
    for (char &character : name) {
        // The cast matters for names outside ASCII: isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(character))) {
            character = '_';
        }
    }
    return name;
}

} // namespace

TEST_P(SvgReferenceTest, MatchesRsvgConvert)
{
    ASSERT_TRUE(kFontsChosen);
    const MkSvgReferenceRow &row = GetParam();
    // Both skips come before any rendering, so a row that cannot be compared yet costs no run of
    // either renderer. GTEST_SKIP leaves the test at once.
    if (row.status == MkSvgReferenceRow::Status::later) {
        GTEST_SKIP() << "waits for: " << row.note.toStdString();
    }
    if (row.status == MkSvgReferenceRow::Status::noPeer) {
        GTEST_SKIP() << "rsvg-convert lacks the feature; the canvas recordings test it";
    }
    const Outcome outcome = compareFile(mkSvgReferenceFixturePath(row.file), row.file, kRowWidth, row.kind);
    // Stands ahead of the known-difference branch, so a file that no longer renders fails even
    // when its difference is expected.
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    if (row.status == MkSvgReferenceRow::Status::knownDifference) {
        // Coming within tolerance is announced without failing, so that the row can be moved to
        // pass. A difference that remains is accepted at any size here.
        if (outcome.accepted) {
            std::cout << "known difference now within tolerance: " << row.file.toStdString() << " ("
                      << row.note.toStdString() << ")\n";
            // Also puts the file into the test report, where it can be found without searching the
            // console output.
            RecordProperty("known_difference_passes", row.file.toStdString());
        }
        return;
    }
    EXPECT_TRUE(outcome.accepted) << row.file.toStdString() << ": " << describe(outcome);
}

// Turns each manifest row into a test of its own, so one failing file does not hide the others.
// The Manifest prefix keeps these apart from the plain tests that share the suite name.
INSTANTIATE_TEST_SUITE_P(Manifest, SvgReferenceTest, testing::ValuesIn(mkSvgReferenceManifest()), rowName);

TEST(SvgReferenceHarnessTest, ManifestListsExistingFilesAndNamesEveryDifference)
{
    const QList<MkSvgReferenceRow> rows = mkSvgReferenceManifest();
    ASSERT_FALSE(rows.isEmpty());
    for (const MkSvgReferenceRow &row : rows) {
        EXPECT_TRUE(QFileInfo::exists(mkSvgReferenceFixturePath(row.file))) << row.file.toStdString();
        // The note is what the skip and known-difference messages print, so a row other than pass
        // has to say why.
        if (row.status != MkSvgReferenceRow::Status::pass) {
            EXPECT_FALSE(row.note.isEmpty()) << row.file.toStdString();
        }
    }
}

TEST(SvgReferenceHarnessTest, ComparisonTellsShiftedShapesFromAntiAliasingNoise)
{
    // The two copies are taken while the image is still transparent, so each square is drawn on an
    // empty background.
    QImage expected(50, 50, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QImage same = expected;
    QImage shifted = expected;
    for (int y = 10; y < 40; ++y) {
        for (int x = 10; x < 40; ++x) {
            expected.setPixel(x, y, qRgba(255, 0, 0, 255));
            // A red of 250 against 255 differs by 5, below the 16 at which a pixel starts to
            // count.
            same.setPixel(x, y, qRgba(250, 0, 0, 255));
            // Moved 3 pixels right, the square covers columns 13 to 42 instead of 10 to 39. Three
            // columns on either side differ over 30 rows, which is 180 of the 2500 pixels.
            shifted.setPixel(x + 3, y, qRgba(255, 0, 0, 255));
        }
    }
    EXPECT_TRUE(mkSvgDifferenceAccepted(mkComparePixels(expected, same), MkSvgReferenceRow::Kind::shape));
    EXPECT_FALSE(mkSvgDifferenceAccepted(mkComparePixels(expected, shifted), MkSvgReferenceRow::Kind::shape));
    EXPECT_EQ(mkComparePixels(expected, shifted).inkBoxDistance, 3);
    EXPECT_FALSE(mkSvgDifferenceAccepted(mkComparePixels(expected, shifted), MkSvgReferenceRow::Kind::text));
    // A null image stands for a missing render: it has to be refused, not treated as having no
    // differing pixels.
    EXPECT_FALSE(mkSvgDifferenceAccepted(mkComparePixels(expected, QImage()), MkSvgReferenceRow::Kind::shape));
}

TEST(SvgReferenceTest, MaterialIconsMatchRsvgConvert)
{
    const QString root = mkTestSourcePath(QStringLiteral("tools/node_modules/@material-design-icons/svg"));
    const QStringList icons = mkSvgReferenceIconSample(kIconSample);
    // Has to stop the test, because the loop indexes up to kIconSample whatever the list's length.
    ASSERT_EQ(icons.size(), kIconSample) << "run scripts/setup for " << root.toStdString();
    int failures = 0;
    for (int index = 0; index < kIconSample; ++index) {
        const QString &icon = icons.at(index);
        const QString name = QDir(root).relativeFilePath(icon);
        const Outcome outcome = compareFile(icon, name, kIconWidth, MkSvgReferenceRow::Kind::shape);
        // A render error ends the run, whereas a mere difference is recorded and the loop goes on,
        // so that one run lists all differing icons.
        ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        if (!outcome.accepted) {
            ++failures;
            ADD_FAILURE() << name.toStdString() << ": " << describe(outcome);
        }
    }
    EXPECT_EQ(failures, 0);
}

// Mermaid's labels are laid out with the web engine's fonts, so the diagrams are compared as shapes
// alone: every text element is taken out of the one file both renderers read.
TEST(SvgReferenceTest, MermaidDiagramsMatchRsvgConvertWithoutTheirText)
{
    const QDir folder(mkSvgReferenceFixturePath(QStringLiteral("mermaid")));
    const QStringList files = folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // An exact count, so a missing or empty folder fails here instead of letting the loop pass
    // with nothing compared.
    ASSERT_EQ(files.size(), 5) << "regenerate with tools/pictavia/mk_make_mermaid_fixtures.cpp";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The word boundary keeps textPath from matching. The lazy match stops at the first closing
    // tag; a greedy one would also remove the shapes between the first label and the last. Dots
    // must match line breaks because a label may span lines.
    static const QRegularExpression textElement(QStringLiteral("<text\\b[^>]*(/>|>.*?</text>)"),
                                                QRegularExpression::DotMatchesEverythingOption);
    // Skips the two origin numbers and captures the third, the width. A viewBox of "0 0 451.2 300"
    // gives 451.2, which is rounded up to 452 below.
    static const QRegularExpression viewBoxWidth(QStringLiteral("viewBox=\"[^ ]+ [^ ]+ ([0-9.]+)"));
    for (const QString &file : files) {
        QFile input(folder.filePath(file));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        QString svg = QString::fromUtf8(input.readAll());
        // Without a match nothing would be removed, and the test would compare the labels it means
        // to leave out.
        ASSERT_TRUE(svg.contains(textElement)) << file.toStdString();
        svg.remove(textElement);
        // At the diagram's own width: scaled down, its hairlines would be anti-aliasing alone.
        const QRegularExpressionMatch match = viewBoxWidth.match(svg);
        ASSERT_TRUE(match.hasMatch()) << file.toStdString();
        const int width = int(std::ceil(match.captured(1).toDouble()));
        QFile stripped(scratch.filePath(file));
        ASSERT_TRUE(stripped.open(QIODevice::WriteOnly));
        stripped.write(svg.toUtf8());
        // Closing writes out the buffered text; the renderers open the file by its path and could
        // otherwise read a part of it.
        stripped.close();
        const Outcome outcome =
            compareFile(stripped.fileName(), QStringLiteral("mermaid/") + file, width, MkSvgReferenceRow::Kind::shape);
        ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.accepted) << file.toStdString() << ": " << describe(outcome);
    }
}

// The same diagrams whole: each label is a text of word tspans centred as one line, under the
// diagram's own style sheet. Where rsvg-convert and we differ for a known reason the diagram must
// still keep its labels on their boxes: a label set off by its own width fails the bound.
TEST(SvgReferenceTest, MermaidDiagramsWithTheirTextMatchRsvgConvert)
{
    ASSERT_TRUE(kFontsChosen);
    // The limits a listed diagram must keep to while its difference lasts. The fraction runs from
    // 0 to 1, so 0.01 allows 1 % of the pixels.
    struct Known
    {
        QString reason;
        double fractionOver16;
        int blurredMax;
    };
    // Each limit on the fraction sits a little above the measured share: 1 % for 0.5 %, 2 % for
    // 1.4 %. A blurredMax of 255 is the top of the scale and so sets no limit for the sequence
    // diagram; the other two checks hold it.
    const QHash<QString, Known> known = {
        {QStringLiteral("class.svg"),
         {QStringLiteral("rsvg-convert drops the space that starts a word tspan (\"+Stringtitle\", "
                         "\"save():bool\") (0.5 %)"),
          0.01, 200}},
        {QStringLiteral("sequence.svg"),
         {QStringLiteral("dominant-baseline central is half the paragraph's height, not the font's "
                         "central baseline: every label sits 2 px lower (1.4 %)"),
          0.02, 255}},
    };
    const QDir folder(mkSvgReferenceFixturePath(QStringLiteral("mermaid")));
    const QStringList files = folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 5) << "regenerate with tools/pictavia/mk_make_mermaid_fixtures.cpp";
    static const QRegularExpression viewBoxWidth(QStringLiteral("viewBox=\"[^ ]+ [^ ]+ ([0-9.]+)"));
    for (const QString &file : files) {
        QFile input(folder.filePath(file));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        // Read here for the label check and the width alone; compareFile gets the fixture's own
        // path, so both renderers see the file unaltered.
        const QString svg = QString::fromUtf8(input.readAll());
        // Labels are texts, of word tspans in all but the pie chart.
        ASSERT_TRUE(svg.contains(QLatin1String("<text"))) << file.toStdString();
        const QRegularExpressionMatch match = viewBoxWidth.match(svg);
        ASSERT_TRUE(match.hasMatch()) << file.toStdString();
        const int width = int(std::ceil(match.captured(1).toDouble()));
        const Outcome outcome = compareFile(folder.filePath(file), QStringLiteral("mermaid/") + file, width,
                                            MkSvgReferenceRow::Kind::text);
        ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        const auto entry = known.constFind(file);
        // A diagram that is not listed has to meet the ordinary tolerance for text.
        if (entry == known.cend()) {
            EXPECT_TRUE(outcome.accepted) << file.toStdString() << ": " << describe(outcome);
            continue;
        }
        if (outcome.accepted) {
            std::cout << "known difference now within tolerance: mermaid/" << file.toStdString() << "\n";
            continue;
        }
        // The same for all listed diagrams: whatever the reason, the drawn area's edges may move
        // by 2 pixels at most.
        EXPECT_LE(outcome.difference.inkBoxDistance, 2) << file.toStdString() << ": " << describe(outcome);
        EXPECT_LE(outcome.difference.fractionOver16, entry->fractionOver16)
            << file.toStdString() << " (" << entry->reason.toStdString() << "): " << describe(outcome);
        EXPECT_LE(outcome.difference.blurredMax, entry->blurredMax)
            << file.toStdString() << " (" << entry->reason.toStdString() << "): " << describe(outcome);
    }
}
