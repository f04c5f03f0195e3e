/*
 * Tests the PDF export of notes at two levels. The fixture tests render a note to a file and read
 * it back with the poppler and qpdf tools, which shows what another program finds in it. The
 * layout tests stop before painting and look at the fragments of the page flow: lines, pictures,
 * table rows and rules. Both use a fake visual renderer that returns real pictures and records its
 * calls. Measures are points, with 54 as the normal margin.
 */
#include "editor/note_export/pdf/mk_pdf_note_renderer.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/note_export/mk_fake_note_export_visual_renderer.h"
#include "editor/note_export/pdf/mk_pdf_note_blocks.h"
#include "editor/note_export/pdf/mk_pdf_note_fonts.h"
#include "editor/note_export/pdf/mk_pdf_unsupported_glyphs_exception.h"
#include "foundation/mk_async.h"
#include "foundation/mk_text.h"
#include "support/mk_test_paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Kind = PdfPageFlow::Kind;

// The buffer writes into the array that is returned, so no file is involved. PNG loses nothing, so
// each pixel keeps the given colour.
QByteArray pngBytes(int width, int height, QColor color = QColor(0x33, 0x66, 0x99))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Real pictures: math as a PNG of 100 by 80 logical pixels, diagrams as a small SVG.
class PictureVisualRenderer : public MkFakeNoteExportVisualRenderer
{
public:
    QCoro::Task<std::optional<NoteExportVisual>> renderMath(QString tex) override
    {
        // The call is recorded before the failure is decided, so a formula that fails still shows
        // up in the list. The picture has 200 by 160 pixels for a stated size of 100 by 80, two
        // pixels to a logical one.
        calls.append(QLatin1String("math:") + tex);
        if (failingTex.contains(tex)) {
            co_return std::nullopt;
        }
        co_return NoteExportVisual(NoteExportVisualFormat::png, pngBytes(200, 160), 100.0, 80.0);
    }

    QCoro::Task<std::optional<NoteExportVisual>> renderMermaid(QString source) override
    {
        // No width is given, just a height of 100. The layout has to take the width from the
        // drawing's own proportion of two to one.
        calls.append(QLatin1String("mermaid:") + source);
        co_return NoteExportVisual(
            NoteExportVisualFormat::svg,
            QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
                              "<rect width=\"200\" height=\"100\" fill=\"#336699\"/></svg>"),
            std::nullopt, 100.0);
    }
};

// Blocks until the layout is finished, and an exception from it comes out of this call, which the
// tests for failing notes rely on. Without a file path or a resolver, a relative image has no
// place to be looked up.
std::unique_ptr<PdfNoteLayout> layOut(const QString &source, NoteExportVisualRenderer &visuals,
                                      const PdfExportSettings &settings = {},
                                      std::optional<QString> filePath = std::nullopt,
                                      NoteExportResourceResolver resolver = {},
                                      MkHttpGetLimits limits =
                                          PdfNoteRenderer::defaultRemoteImageLimits())
{
    return mkWaitFor(PdfNoteRenderer::layout(source, std::move(resolver), settings,
                                             std::move(filePath), QStringLiteral("Note"), visuals,
                                             limits));
}

// The renderer made here is gone once this returns. A test that wants to read the recorded calls,
// or make a formula fail, has to own the renderer and use the longer form.
std::unique_ptr<PdfNoteLayout> layOut(const QString &source)
{
    PictureVisualRenderer visuals;
    return layOut(source, visuals);
}

// Returns copies in flow order, which is document order, so tests can compare positions in the
// list and keep the result apart from the layout.
QList<PdfPageFlow::Fragment> fragmentsOfKind(const PdfNoteLayout &layout, Kind kind)
{
    QList<PdfPageFlow::Fragment> found;
    for (const PdfPageFlow::Fragment &fragment : layout.flow().fragments()) {
        if (fragment.kind == kind) {
            found.append(fragment);
        }
    }
    return found;
}

// Table rows, pictures and rules have kinds of their own and so are missing here. A list marker is
// part of its line's text, and a picture inside a line appears as the character U+FFFC.
QStringList lineTexts(const PdfNoteLayout &layout)
{
    QStringList texts;
    for (const PdfPageFlow::Fragment &fragment : fragmentsOfKind(layout, Kind::line)) {
        texts.append(fragment.text);
    }
    return texts;
}

QString readPdfFixture(const QString &name)
{
    QFile file(mkTestFixturePath(QLatin1String("note_export/") + name));
    // A fixture that cannot be read gives an empty string and no failure at this point.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A poppler or qpdf tool's output; the tools come with scripts/setup.
QString runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that does not start or needs over a minute counts as a failure but does not end the
    // test. The exit code is then left alone, which is why callers start theirs at -1.
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not run";
        return {};
    }
    if (exitCode) {
        *exitCode = process.exitCode();
    }
    // Errors follow the normal output, so a message can be searched for without knowing which
    // stream the tool chose.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

class PdfNoteRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing folder or tool
        // is reported once and not as a row of odd mismatches.
        ASSERT_TRUE(directory.isValid());
        for (const char *tool : {"qpdf", "pdfinfo", "pdffonts", "pdftotext", "pdftoppm"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing; run scripts/setup";
        }
        QImage big(1000, 800, QImage::Format_RGB32);
        big.fill(QColor(0x33, 0x66, 0x99));
        ASSERT_TRUE(big.save(directory.filePath(QStringLiteral("big.png"))));
        // The note itself is not written. Its path names the folder in which relative images are
        // searched, and big.png lies there.
        notePath = directory.filePath(QStringLiteral("note.md"));
    }

    // A second export under the same name overwrites the first, so the returned path is good until
    // then. The file object is closed on return, so a tool started by the caller finds the
    // complete bytes.
    QString exportToFile(const QString &source, const PdfExportSettings &settings = {},
                         const QString &name = QStringLiteral("out.pdf"))
    {
        PictureVisualRenderer visuals;
        const QByteArray bytes = mkWaitFor(PdfNoteRenderer::render(
            source, {}, settings, notePath, QStringLiteral("Export fixture"), visuals));
        const QString path = directory.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A note long enough for three pages of A4 with normal margins.
    static QString threePageNote()
    {
        // Two tests expect exactly three pages. A longer fixture, more filler or a change in line
        // spacing can move the total and break their page counts and footers.
        QString note = readPdfFixture(QStringLiteral("pdf_note.md"));
        for (int index = 0; index < 24; ++index) {
            note += QStringLiteral("\n\nFiller paragraph %1 keeps the note going with plain words "
                                   "so that it runs over more pages.")
                        .arg(index);
        }
        return note;
    }

    QTemporaryDir directory;
    QString notePath;
};

} // namespace

TEST_F(PdfNoteRendererTest, FixtureExportPassesQpdfAndCarriesItsInformation)
{
    const QString path = exportToFile(threePageNote());
    int exitCode = -1;
    // qpdf reads the file's structure and decodes its streams, so wrong offsets in the
    // cross-reference table would show up here.
    const QString check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &exitCode);
    EXPECT_EQ(exitCode, 0) << check.toStdString();
    EXPECT_TRUE(check.contains(QLatin1String("No syntax or stream encoding errors"))) << check.toStdString();

    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    // The title is the one that exportToFile passes to the renderer, not the note's file name. The
    // tool pads its columns with spaces, hence the loose white space in the patterns.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Export fixture"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Mnemark\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("CreationDate:\\s+\\S"))));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\n"))))
        << info.toStdString();
}

TEST_F(PdfNoteRendererTest, PagesHaveTheSizeOfThePaperAndOrientation)
{
    struct Case
    {
        PdfExportPaperSize paper;
        PdfExportOrientation orientation;
        QString size;
    };
    // The tool prints six significant digits, so 841.8898 reads 841.89. A page box rounded to
    // whole points would read 595 x 842 and fail.
    const Case cases[] = {
        {PdfExportPaperSize::a4, PdfExportOrientation::portrait,
         QStringLiteral("595.276 x 841.89 pts (A4)")},
        {PdfExportPaperSize::a4, PdfExportOrientation::landscape,
         QStringLiteral("841.89 x 595.276 pts (A4)")},
        {PdfExportPaperSize::letter, PdfExportOrientation::portrait,
         QStringLiteral("612 x 792 pts (letter)")},
        {PdfExportPaperSize::letter, PdfExportOrientation::landscape,
         QStringLiteral("792 x 612 pts (letter)")},
    };
    for (const Case &c : cases) {
        const QString path = exportToFile(
            QStringLiteral("Hello"),
            PdfExportSettings(c.paper, c.orientation, PdfExportMargin::normal, true));
        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        EXPECT_TRUE(info.contains(c.size)) << info.toStdString();
    }
}

TEST_F(PdfNoteRendererTest, RobotoAndTheFallbacksTheTextNeedsAreEmbedded)
{
    const QString fonts = runTool(QStringLiteral("pdffonts"), {exportToFile(threePageNote())});
    const QStringList lines = fonts.split(QLatin1Char('\n'));
    // The columns are counted from the right because a font's type can be several words. The
    // object ID takes two columns, so from the end come two for the ID, then uni, sub at 4 and emb
    // at 5. The first line that has the name decides the result.
    const auto embedded = [&lines](const QString &name) {
        for (const QString &line : lines) {
            // name type encoding emb sub uni object ID
            // A subset's name carries a tag of six capitals: "QOAAAA+Roboto-Regular".
            if (line.contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+") + name + QLatin1Char(' ')))) {
                const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // name type... emb sub uni object ID
                return columns.size() > 5 && columns.at(columns.size() - 5) == QLatin1String("yes")
                       && columns.at(columns.size() - 4) == QLatin1String("yes");
            }
        }
        return false;
    };
    // Each of these faces has to be called for by the note's text; if an edit removes the last
    // symbol or formula that needs one, the check fails although the export works.
    for (const char *name : {"Roboto-Regular", "Roboto-Bold", "Roboto-Italic", "DroidSansFallback",
                             "NotoSansMath-Regular", "NotoSansSymbols2-Regular", "DejaVuSansMono"}) {
        EXPECT_TRUE(embedded(QString::fromLatin1(name))) << name << "\n" << fonts.toStdString();
    }
    // The code face is the only DejaVu: no face of the system stands in for the text's.
    for (const QString &line : lines) {
        // Fails for a line that names a DejaVu face other than the tagged mono one, for instance
        // one that Qt picked for a missing glyph.
        EXPECT_FALSE(line.contains(QLatin1String("DejaVu"))
                     && !line.contains(QRegularExpression(QStringLiteral("\\+DejaVuSansMono "))))
            << line.toStdString();
    }
    // Only the glyphs in use are embedded: the fallback font alone is four megabytes.
    EXPECT_LT(QFileInfo(directory.filePath(QStringLiteral("out.pdf"))).size(), 400 * 1024);

    // This export overwrites out.pdf, so the size check above has to come first. Plain Latin text
    // must not pull in the large fallback font.
    const QString latinOnly = runTool(QStringLiteral("pdffonts"),
                                      {exportToFile(QStringLiteral("Just *plain* words."))});
    EXPECT_TRUE(latinOnly.contains(QLatin1String("Roboto-Regular")));
    EXPECT_FALSE(latinOnly.contains(QLatin1String("DroidSansFallback"))) << latinOnly.toStdString();
}

TEST_F(PdfNoteRendererTest, InvisibleCharactersBringInNoFontOfTheSystem)
{
    const QString fonts = runTool(
        QStringLiteral("pdffonts"),
        {exportToFile(QStringLiteral("a\u200Bb\uFEFFc\u200Dd\u2060e\uFE0Ff\u202Eg\u00ADh\ti"))});
    const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first two lines are the column titles and the dashes beneath them. Without a third line
    // the loop would have nothing to check and the test would pass on an empty list.
    ASSERT_GE(lines.size(), 3) << fonts.toStdString();
    for (const QString &line : lines.mid(2)) {
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+Roboto-"))))
            << fonts.toStdString();
    }
}

TEST_F(PdfNoteRendererTest, FootersNumberThePagesAtTheRightUnlessTurnedOff)
{
    const QString path = exportToFile(threePageNote());
    // The layout option keeps the horizontal place of words by padding with spaces, which makes
    // the column of the footer meaningful.
    const QString text = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A form feed ends each page, so the piece after the last one is empty and has to be dropped
    // for the count to be three.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3) << text.toStdString();
    for (int page = 1; page <= 3; ++page) {
        const QString footer = QStringLiteral("%1 / 3").arg(page);
        // The page's trailing white space goes first; otherwise the last section could be an empty
        // line in place of the footer.
        const QString last = mkTrimRight(pages.at(page - 1)).section(QLatin1Char('\n'), -1);
        EXPECT_TRUE(last.endsWith(footer)) << pages.at(page - 1).toStdString();
        // Far to the right of where the body's lines start.
        EXPECT_GT(last.indexOf(footer), 60) << last.toStdString();
    }
    // The footer's last word ends at the right margin, below the body.
    const QString boxes = runTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // Matches the word 3 directly before the end of a page, that is, the total in a footer such as
    // "1 / 3". A 3 within the body is followed by another word and does not match.
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\"[^>]*>3</word>\\s*</page>"));
    int footers = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext(); ++footers) {
        const QRegularExpressionMatch match = it.next();
        // The right edge should be 595.276 - 54 = 541.276. In this output y grows downwards, so
        // the second check wants the footer to start below 767.89, which is 20 points above the
        // bottom margin.
        EXPECT_NEAR(match.captured(2).toDouble(), 595.276 - 54, 1.5);
        EXPECT_GT(match.captured(1).toDouble(), 841.89 - 54 - 20);
    }
    // Without this count the loop would pass when the pattern finds nothing.
    EXPECT_EQ(footers, 3) << boxes.toStdString();

    const QString unnumbered = runTool(
        QStringLiteral("pdftotext"),
        {exportToFile(threePageNote(), PdfExportSettings().copyWith(std::nullopt, std::nullopt,
                                                                    std::nullopt, false),
                      QStringLiteral("plain.pdf")),
         QStringLiteral("-")});
    EXPECT_FALSE(unnumbered.contains(QRegularExpression(QStringLiteral("\\d / \\d"))))
        << unnumbered.toStdString();
}

TEST_F(PdfNoteRendererTest, LongCodeBoxIsDrawnGreyOnEveryPage)
{
    QStringList code{QStringLiteral("```")};
    for (int index = 0; index < 300; ++index) {
        code.append(QStringLiteral("line %1").arg(index));
    }
    code.append(QStringLiteral("```"));
    const QString path = exportToFile(code.join(QLatin1Char('\n')));
    int exitCode = -1;
    // At 72 dots per inch a pixel is a point, so positions in the image can be read as positions
    // on the page.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), path,
             directory.filePath(QStringLiteral("page"))}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QStringList pages =
        QDir(directory.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    ASSERT_GE(pages.size(), 5);
    for (const QString &page : pages) {
        const QImage image(directory.filePath(page));
        ASSERT_FALSE(image.isNull());
        // Just inside the box's top-left corner, where every page's part begins.
        EXPECT_EQ(image.pixelColor(60, 60), QColor(0xEE, 0xEE, 0xEE))
            << page.toStdString();
    }
}

// A code block keeps the code face and the light page's highlight colours: keywords red, strings
// dark blue, on the box's grey.
TEST_F(PdfNoteRendererTest, CodeBoxIsMonospacedAndHighlightedInTheLightColours)
{
    const QString path = exportToFile(QStringLiteral(
        "```python\ndef greet(name):\n    return \"Hello there, friend\"\n```"));
    const QString fonts = runTool(QStringLiteral("pdffonts"), {path});
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("\\+DejaVuSansMono "))))
        << fonts.toStdString();
    // Every letter of the code is as wide as every other.
    const QString boxes =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // A word that is not found gives -1, so the checks for a width above 0 also catch a word that
    // is missing or was split.
    const auto wordWidth = [&boxes](const QString &word) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>")
                               + QRegularExpression::escape(word) + QStringLiteral("</word>"))
                .match(boxes);
        return match.hasMatch() ? match.captured(2).toDouble() - match.captured(1).toDouble() : -1.0;
    };
    const double def = wordWidth(QStringLiteral("def"));
    const double ret = wordWidth(QStringLiteral("return"));
    ASSERT_GT(def, 0) << boxes.toStdString();
    ASSERT_GT(ret, 0) << boxes.toStdString();
    // Six letters against three: in a fixed-width face both quotients are the width of one letter.
    // In a proportional face the narrow r, t and f would pull them apart.
    EXPECT_NEAR(ret / 6, def / 3, 0.05);

    int exitCode = -1;
    // Twice the usual 72 gives thin letters more pixels of full colour. The singlefile option
    // leaves out the page number, so the name is exactly code.png.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), path, directory.filePath(QStringLiteral("code"))}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QImage page(directory.filePath(QStringLiteral("code.png")));
    ASSERT_FALSE(page.isNull());
    // Counts pixels in the top third of the page whose three channel differences add up to less
    // than 40, so a slightly blended edge still counts. The colours cannot be confused: the box's
    // grey is 368 away from the keyword red, and the string's blue is 248 away from it.
    const auto inkNear = [&page](QColor colour) {
        int count = 0;
        for (int y = 0; y < page.height() / 3; ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor pixel = page.pixelColor(x, y);
                count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                                 + std::abs(pixel.blue() - colour.blue())
                             < 40
                    ? 1
                    : 0;
            }
        }
        return count;
    };
    EXPECT_GT(inkNear(QColor(0xD7, 0x3A, 0x49)), 20) << "the keywords";
    EXPECT_GT(inkNear(QColor(0x03, 0x2F, 0x62)), 20) << "the string";
}

TEST_F(PdfNoteRendererTest, TabInCodeIsFourFiguresWide)
{
    const QString path = exportToFile(QStringLiteral("```\n\tindented\n```"));
    const QString boxes =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>indented")).match(boxes);
    ASSERT_TRUE(word.hasMatch()) << boxes.toStdString();
    // The margin, the box's padding of 10, then four figures of 9 points (about 5 each).
    const double indent = word.captured(1).toDouble() - 54 - 10;
    // Four figures of about 5 points give some 20. A tab drawn as one space would give about 5 and
    // one of eight figures about 40, both outside the bounds.
    EXPECT_GT(indent, 15);
    EXPECT_LT(indent, 25);
}

TEST_F(PdfNoteRendererTest, TextStartsAtTheMargin)
{
    const std::pair<PdfExportMargin, double> cases[] = {
        {PdfExportMargin::narrow, 28}, {PdfExportMargin::normal, 54}, {PdfExportMargin::wide, 72}};
    for (const auto &[margin, points] : cases) {
        const QString path = exportToFile(
            QStringLiteral("Hello world"),
            PdfExportSettings().copyWith(std::nullopt, std::nullopt, margin));
        // Each round overwrites the same file, so its boxes have to be read before the next
        // export.
        const QString boxes = runTool(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        const QRegularExpressionMatch first =
            QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Hello"))
                .match(boxes);
        ASSERT_TRUE(first.hasMatch()) << boxes.toStdString();
        // Across, the word starts at the margin within half a point. Down, the limit is wider,
        // since the top of a word's box depends on the font's ascent and not just on the margin.
        EXPECT_NEAR(first.captured(1).toDouble(), points, 0.5) << boxes.toStdString();
        EXPECT_NEAR(first.captured(2).toDouble(), points, 3) << boxes.toStdString();
    }
}

namespace {

// What qpdf reads from a file: its objects by reference ("5 0 R"), and the trailer.
struct QpdfObjects
{
    QJsonObject objects;

    // qpdf writes a reference as a string such as "5 0 R" and keys the object as "obj:5 0 R". A
    // reference that leads nowhere gives an undefined value, which turns into an empty object or
    // array and not into an error.
    QJsonValue value(const QJsonValue &reference) const
    {
        return objects.value(QLatin1String("obj:") + reference.toString())
            .toObject()
            .value(QLatin1String("value"));
    }
    QJsonObject dictionary(const QJsonValue &reference) const { return value(reference).toObject(); }
    // The trailer stands beside the objects under its own key, without the prefix, and is the
    // start of the paths below.
    QJsonObject trailer() const
    {
        return objects.value(QLatin1String("trailer")).toObject().value(QLatin1String("value")).toObject();
    }
    // Follows trailer, catalogue and page tree to the direct children. Nested page nodes are not
    // opened, so the index of an entry is a page number as long as the tree is flat.
    QJsonArray pages() const
    {
        const QJsonObject catalogue = dictionary(trailer().value(QLatin1String("/Root")));
        return dictionary(catalogue.value(QLatin1String("/Pages"))).value(QLatin1String("/Kids")).toArray();
    }
    QJsonObject dests() const
    {
        const QJsonObject catalogue = dictionary(trailer().value(QLatin1String("/Root")));
        return dictionary(catalogue.value(QLatin1String("/Dests")));
    }
    // The /Link annotations of every page, in page order, each with the index of its page.
    QList<std::pair<int, QJsonObject>> links() const
    {
        QList<std::pair<int, QJsonObject>> found;
        const QJsonArray kids = pages();
        for (qsizetype page = 0; page < kids.size(); ++page) {
            // A page may hold its annotations as an array or as a reference to one. A reference
            // arrives as a string, which is how the two are told apart.
            QJsonValue annotations = dictionary(kids.at(page)).value(QLatin1String("/Annots"));
            if (annotations.isString()) {
                annotations = value(annotations);
            }
            for (const QJsonValue &annotation : annotations.toArray()) {
                const QJsonObject link = dictionary(annotation);
                if (link.value(QLatin1String("/Subtype")).toString() == QLatin1String("/Link")) {
                    found.append({int(page), link});
                }
            }
        }
        return found;
    }
};

// Reads the standard output alone, since a warning mixed in would spoil the JSON. The "qpdf" array
// holds a header first and the objects second. Output that cannot be parsed ends as an empty set,
// which the caller's check on the number of pages then catches.
QpdfObjects readWithQpdf(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), path});
    EXPECT_TRUE(process.waitForFinished(60000));
    const QJsonDocument json = QJsonDocument::fromJson(process.readAllStandardOutput());
    return {json.object().value(QLatin1String("qpdf")).toArray().at(1).toObject()};
}

// The words that pdftotext finds, with their page (from 0) and box.
struct PdfWord
{
    int page = 0;
    QString text;
    double xMin = 0;
    double yMin = 0;
};

// The piece before the first page tag is the document's head, so the loop starts at 1 and
// subtracts 1 to count pages from 0. The y values run down from the top of the page. Words keep
// the escapes of the XML, so an ampersand would stay in its escaped form.
QList<PdfWord> wordsOf(const QString &boxes)
{
    QList<PdfWord> words;
    const QStringList pages = boxes.split(QStringLiteral("<page "));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (qsizetype page = 1; page < pages.size(); ++page) {
        for (auto it = word.globalMatch(pages.at(page)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            words.append({int(page - 1), match.captured(3), match.captured(1).toDouble(),
                          match.captured(2).toDouble()});
        }
    }
    return words;
}

// Compares the whole word, so "Intro" does not find a longer word that begins with it. The order
// of the words is kept, and callers use it to tell the places of one word apart.
QList<PdfWord> wordsNamed(const QList<PdfWord> &words, const QString &text)
{
    QList<PdfWord> found;
    std::copy_if(words.begin(), words.end(), std::back_inserter(found),
                 [&text](const PdfWord &word) { return word.text == text; });
    return found;
}

QString linkFixture()
{
    // The three headings have levels 1, 3 and 2, and the last stands in a quote. The first table
    // of contents comes before most of them, so its links lead forward. Of the five links and
    // media here, two have a web address.
    QString note = QStringLiteral("# Intro\n\n[TOC]\n\nVisit [site](https://example.org), hear "
                                  "![clip](https://example.org/clip.mp3), ![kept](mk:audio:tune.mp3) and "
                                  "![inline](data:audio/mpeg;base64,AAAA).\n\n");
    // Forty paragraphs push the later headings off the first page; without them a destination on
    // the wrong page could not be noticed.
    for (int index = 0; index < 40; ++index) {
        note += QStringLiteral("Filler paragraph %1 with plain words.\n\n").arg(index);
    }
    note += QStringLiteral("### Deeper\n\nText.\n\n> ## Quoted\n>\n> [toc]\n");
    return note;
}

} // namespace

TEST_F(PdfNoteRendererTest, TableOfContentsLinksLeadToNamedHeadingsOnTheirPages)
{
    const QString path = exportToFile(linkFixture());
    int exitCode = -1;
    const QString check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &exitCode);
    EXPECT_EQ(exitCode, 0) << check.toStdString();
    EXPECT_TRUE(check.contains(QLatin1String("No syntax or stream encoding errors"))) << check.toStdString();

    const QpdfObjects pdf = readWithQpdf(path);
    const QJsonArray pages = pdf.pages();
    ASSERT_GE(pages.size(), 2);
    QStringList destinations;
    QStringList uris;
    // A link inside the document has a destination name and a web link has a URI action, so the
    // two lists stay apart. Both keep qpdf's marks: a slash before a name and "u:" before a text
    // string.
    for (const auto &[page, link] : pdf.links()) {
        if (link.contains(QLatin1String("/Dest"))) {
            destinations.append(link.value(QLatin1String("/Dest")).toString());
        }
        const QJsonObject action = link.value(QLatin1String("/A")).toObject();
        if (action.value(QLatin1String("/S")).toString() == QLatin1String("/URI")) {
            uris.append(action.value(QLatin1String("/URI")).toString());
        }
    }
    // Two tables of contents, each of the three headings in document order.
    const QStringList names{QStringLiteral("/mk-heading-1"), QStringLiteral("/mk-heading-2"),
                            QStringLiteral("/mk-heading-3")};
    EXPECT_EQ(destinations, names + names);
    // Media inside the note ("mk:" and "data:") have nothing to lead to.
    EXPECT_EQ(uris, (QStringList{QStringLiteral("u:https://example.org"),
                                 QStringLiteral("u:https://example.org/clip.mp3")}));

    // Each name points at the top of its heading's line, on the page where it is drawn.
    const QList<PdfWord> words =
        wordsOf(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")}));
    const QJsonObject dests = pdf.dests();
    const std::pair<QString, QString> headings[] = {{QStringLiteral("/mk-heading-1"), QStringLiteral("Intro")},
                                                    {QStringLiteral("/mk-heading-2"), QStringLiteral("Deeper")},
                                                    {QStringLiteral("/mk-heading-3"), QStringLiteral("Quoted")}};
    for (const auto &[name, text] : headings) {
        const QJsonArray destination = dests.value(name).toArray();
        // The five parts are page, kind, left, top and zoom; the lines below index up to the
        // fourth.
        ASSERT_EQ(destination.size(), 5) << name.toStdString();
        // A destination's page is a reference, and its place among the pages is the page number.
        // If it is not among them, the result is the number of pages, and no word can match that.
        const int page = int(std::find(pages.begin(), pages.end(), destination.at(0)) - pages.begin());
        EXPECT_EQ(destination.at(1).toString(), QLatin1String("/XYZ"));
        // PDF counts y from the bottom edge and the word boxes from the top, so a stored 787.89
        // becomes 54, the top margin. The 8 points allowed later leave room between the line's top
        // and the word's.
        const double top = 841.8897637795275 - destination.at(3).toDouble();
        // The heading word drawn largest is the heading, not its entry.
        const QList<PdfWord> drawn = wordsNamed(words, text);
        const auto heading = std::find_if(drawn.begin(), drawn.end(), [&](const PdfWord &word) {
            return word.page == page && std::abs(word.yMin - top) < 8;
        });
        EXPECT_NE(heading, drawn.end()) << name.toStdString() << " page " << page << " top " << top;
    }
    // Differing pages show that the names do not all point at the first one.
    EXPECT_NE(dests.value(QLatin1String("/mk-heading-2")).toArray().at(0),
              dests.value(QLatin1String("/mk-heading-1")).toArray().at(0));
}

TEST_F(PdfNoteRendererTest, TableOfContentsIndentsByLevelAndStandsWhereItsParagraphIs)
{
    const QList<PdfWord> words = wordsOf(runTool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), exportToFile(linkFixture()), QStringLiteral("-")}));
    QList<double> introLefts;
    for (const PdfWord &word : wordsNamed(words, QStringLiteral("Intro"))) {
        introLefts.append(word.xMin);
    }
    // The heading and the top-level entry at the margin; the entry inside the quote after its bar
    // and padding.
    ASSERT_EQ(introLefts.size(), 3);
    // In reading order: the heading, the entry below it, and the entry of the table inside the
    // quote, which lies 15 points further in.
    EXPECT_NEAR(introLefts.at(0), 54, 0.5);
    EXPECT_NEAR(introLefts.at(1), 54, 0.5);
    EXPECT_NEAR(introLefts.at(2), 54 + 15, 0.5);
    const QList<PdfWord> deeper = wordsNamed(words, QStringLiteral("Deeper"));
    ASSERT_EQ(deeper.size(), 3);
    // Here the first table's entry comes before the heading. Level 3 is two steps below level 1
    // and is indented by 36, so a step is 18 points. In the quote this adds up to 54 + 15 + 36 =
    // 105.
    EXPECT_NEAR(deeper.at(0).xMin, 54 + 36, 0.5);
    EXPECT_NEAR(deeper.at(1).xMin, 54, 0.5);
    EXPECT_NEAR(deeper.at(2).xMin, 54 + 15 + 36, 0.5);
}

TEST(PdfNoteLayoutTest, TableOfContentsWithoutHeadingsDrawsNothing)
{
    // The marker counts in any of these spellings, with spaces around it and inside a quote.
    for (const QString &note : {QStringLiteral("[TOC]"), QStringLiteral("> [toc]"),
                                QStringLiteral("  [Toc]  \n\nText")}) {
        const auto layout = layOut(note);
        QStringList texts = lineTexts(*layout);
        // The last note has a body line of its own. Once it is gone, any text that is left would
        // come from the marker or from a table without entries.
        texts.removeAll(QStringLiteral("Text"));
        EXPECT_TRUE(texts.isEmpty()) << note.toStdString() << ": " << texts.join(u'|').toStdString();
    }
    // Anything more than the marker is an ordinary paragraph.
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("# A\n\n[TOC] more"))),
              (QStringList{QStringLiteral("A"), QStringLiteral("[TOC] more")}));
}

TEST(PdfNoteLayoutTest, LinkThatWrapsHasAnAreaOnEveryLineItReaches)
{
    // The words repeat thirty times so that the link runs over at least three lines: one where it
    // begins, one it fills and one where it ends.
    const QString words = QStringLiteral("far away words ").repeated(30);
    const auto layout = layOut(QStringLiteral("Before [") + words + QStringLiteral("**bold** end](https://x.org) after"));
    const QList<PdfPageFlow::Fragment> lines = fragmentsOfKind(*layout, Kind::line);
    ASSERT_GE(lines.size(), 3);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // The bold word inside the link does not split its area.
        ASSERT_EQ(lines.at(index).links.size(), 1) << index;
        const PdfPageLink &link = lines.at(index).links.first();
        EXPECT_EQ(link.target, (PdfLinkTarget{QStringLiteral("https://x.org"), QString()}));
        // The area is measured from the line's own top, so it starts at 0 and is as high as the
        // line. Painting has to add the line's place on the page.
        EXPECT_DOUBLE_EQ(link.rect.top(), 0);
        EXPECT_DOUBLE_EQ(link.rect.height(), lines.at(index).height);
        EXPECT_GT(link.rect.width(), 10);
    }
    // The text before and after the link is not part of it.
    EXPECT_GT(lines.first().links.first().rect.left(), 20);
    EXPECT_LT(lines.last().links.first().rect.right(), lines.last().width - 20);
}

TEST(PdfNoteLayoutTest, HeadingsAtAnyDepthAreNumberedInDocumentOrder)
{
    // The heading in the quote and the one in the list item are found as well. The last has no
    // text but still takes a number and gets a substitute title, so leaving it out would shift the
    // names that follow it.
    const QList<PdfTocHeading> headings = pdfCollectTocHeadings(PdfNoteRenderer::parse(
        QStringLiteral("# One\n\n> ### Two\n\n- #### Three\n\n##   \n")));
    ASSERT_EQ(headings.size(), 4);
    const QStringList texts{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                            QStringLiteral("Untitled heading")};
    const int levels[] = {1, 3, 4, 2};
    for (qsizetype index = 0; index < headings.size(); ++index) {
        EXPECT_EQ(headings.at(index).text, texts.at(index));
        EXPECT_EQ(headings.at(index).level, levels[index]);
        EXPECT_EQ(headings.at(index).anchor, QStringLiteral("mk-heading-%1").arg(index + 1));
    }
    // Every heading's first line carries its name.
    const auto layout = layOut(QStringLiteral("# One\n\n> ### Two\n\n- #### Three"));
    QStringList named;
    // Gathers the names from the laid-out lines. They have to agree with the ones counted from the
    // node tree, since the links of a table of contents are made from the latter and would
    // otherwise lead to another heading.
    for (const PdfPageFlow::Fragment &fragment : layout->flow().fragments()) {
        if (!fragment.destination.isEmpty()) {
            named.append(fragment.text + QLatin1Char('=') + fragment.destination);
        }
    }
    EXPECT_EQ(named, (QStringList{QStringLiteral("One=mk-heading-1"), QStringLiteral("Two=mk-heading-2"),
                                  QStringLiteral("Three=mk-heading-3")}));
}

TEST(PdfNoteLayoutTest, OrderedListMarkerColumnGrowsWithTheWidestNumber)
{
    struct Case
    {
        QString markdown;
        double contentX;
    };
    // Three digits put the content at 26 and six at 44, so a digit takes 6 points. By that step
    // one digit would give 14, but it stands at 24 like a bullet, which is the least width.
    const Case cases[] = {
        {QStringLiteral("98. a\n99. b\n100. c"), 26},
        {QStringLiteral("1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i"), 24},
        {QStringLiteral("- a\n- b"), 24},
        {QStringLiteral("123456. a"), 44},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<PdfNoteLayout> layout = layOut(c.markdown);
        const QList<PdfPageFlow::Fragment> lines = fragmentsOfKind(*layout, Kind::line);
        ASSERT_FALSE(lines.isEmpty()) << c.markdown.toStdString();
        // Items 98 and 99 are checked as well as 100: the widest number of the list sets the
        // column for its shorter ones too, so the contents line up.
        for (const PdfPageFlow::Fragment &line : lines) {
            EXPECT_DOUBLE_EQ(line.x, c.contentX) << c.markdown.toStdString();
        }
    }
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("98. a\n99. b\n100. c"))),
              (QStringList{QStringLiteral("98. a"), QStringLiteral("99. b"),
                           QStringLiteral("100. c")}));
}

TEST(PdfNoteLayoutTest, ItemMarkersAreBulletsNumbersOrTaskBoxes)
{
    // The marker belongs to the same fragment as the item's text, and a task box replaces the
    // bullet instead of following it.
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("- [x] Done\n- [ ] Open\n- Plain"))),
              (QStringList{QStringLiteral("☑ Done"), QStringLiteral("☐ Open"),
                           QStringLiteral("• Plain")}));
}

TEST(PdfNoteLayoutTest, TightItemWithABoldWordIsOneLine)
{
    // The content of a tight item is not wrapped in a paragraph, so text, bold word and text are
    // separate children. Treated as blocks, they would give three lines.
    const std::unique_ptr<PdfNoteLayout> layout =
        layOut(QStringLiteral("- Some **bold** word\n- Next"));
    EXPECT_EQ(lineTexts(*layout),
              (QStringList{QStringLiteral("• Some bold word"), QStringLiteral("• Next")}));
}

TEST(PdfNoteLayoutTest, EmptyTableElementGivesNothing)
{
    PictureVisualRenderer visuals;
    // The writer is there to measure text and its output is thrown away. At a resolution of 72 one
    // device unit is one point, which the layout's numbers depend on.
    QPdfWriter writer(QStringLiteral("/dev/null"));
    writer.setResolution(72);
    PdfNoteBuildContext context;
    // The context holds plain pointers to the renderer and the writer, so both have to outlive the
    // blocks that are built and run below.
    context.visuals = &visuals;
    context.text = PdfTextLayoutContext{PdfNoteFonts::load(), &writer};
    const QList<PdfNoteBlock> blocks =
        mkWaitFor(pdfBuildBlocks(MkHtmlExportNode::makeElement(QStringLiteral("table")), context));
    PdfPageFlow flow(400);
    // A block is a function that adds its fragments to the flow at a given x and width. Nothing
    // lands in the flow until it is called.
    for (const PdfNoteBlock &block : blocks) {
        block(flow, 0, 400);
    }
    EXPECT_EQ(flow.size(), 0);
}

TEST(PdfNoteLayoutTest, TableHeaderAndRowsAreRowsOfTheirCells)
{
    const std::unique_ptr<PdfNoteLayout> layout =
        layOut(QStringLiteral("| Name | Value |\n| --- | --- |\n| alpha | 1 |\n| beta | 2 |"));
    const QList<PdfPageFlow::Fragment> rows = fragmentsOfKind(*layout, Kind::tableRow);
    // The line of dashes is not a row, so two data rows and the header make three. A row is one
    // fragment, with its cells joined by a bar in the text.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).text, QStringLiteral("Name|Value"));
    EXPECT_EQ(rows.at(2).text, QStringLiteral("beta|2"));
    EXPECT_DOUBLE_EQ(rows.at(0).width, layout->flow().width());
}

TEST(PdfNoteLayoutTest, MissingImageShowsItsAltText)
{
    QTemporaryDir directory;
    PictureVisualRenderer visuals;
    // The note's folder exists but the picture does not. The alternative text becomes an ordinary
    // line, so the reader still sees what was meant to be there.
    const std::unique_ptr<PdfNoteLayout> layout =
        layOut(QStringLiteral("![The missing picture](gone.png)"), visuals, {},
               directory.filePath(QStringLiteral("note.md")));
    EXPECT_TRUE(fragmentsOfKind(*layout, Kind::picture).isEmpty());
    EXPECT_EQ(lineTexts(*layout), QStringList{QStringLiteral("The missing picture")});
}

TEST(PdfNoteLayoutTest, InlineMathIsAPictureAtMostFortyHighOrStaysAsText)
{
    PictureVisualRenderer visuals;
    const std::unique_ptr<PdfNoteLayout> drawn = layOut(QStringLiteral("Area $x^2$ here"), visuals);
    const QList<PdfPageFlow::Fragment> lines = fragmentsOfKind(*drawn, Kind::line);
    ASSERT_EQ(lines.size(), 1);
    // The formula takes the place of one character in the line. Its picture is 80 high and would
    // break the upper limit if placed as it is, so it has to be scaled to 40, with a little room
    // left for the line.
    EXPECT_EQ(lines.first().text, QStringLiteral("Area \uFFFC here"));
    EXPECT_GE(lines.first().height, 40);
    EXPECT_LT(lines.first().height, 56);
    EXPECT_EQ(visuals.calls, QStringList{QStringLiteral("math:x^2")});

    PictureVisualRenderer failing;
    // A failed formula does not fail the export: its source goes back into the line, dollar signs
    // included.
    failing.failingTex.append(QStringLiteral("x^2"));
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("Area $x^2$ here"), failing)),
              QStringList{QStringLiteral("Area $x^2$ here")});
    // Inside code the dollars are text, never math.
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("Code `$y$` stays"), failing)),
              QStringList{QStringLiteral("Code $y$ stays")});
}

TEST(PdfNoteLayoutTest, HeadingsAndBlocksKeepTheirOrder)
{
    const std::unique_ptr<PdfNoteLayout> layout =
        layOut(QStringLiteral("# Title\n\nBody text\n\n---\n\n> Quoted\n\n```\ncode line\n```"));
    EXPECT_EQ(lineTexts(*layout),
              (QStringList{QStringLiteral("Title"), QStringLiteral("Body text"),
                           QStringLiteral("Quoted"), QStringLiteral("code line")}));
    // The rule is missing from the line texts above because it is a fragment of its own kind. Its
    // height of 16 includes the space around the stroke.
    EXPECT_EQ(fragmentsOfKind(*layout, Kind::rule).size(), 1);
    EXPECT_EQ(fragmentsOfKind(*layout, Kind::rule).first().height, 16);
}

TEST(PdfNoteLayoutTest, LongCodeQuotesAndTablesSpreadOverPagesWithTheirDecorationOnEach)
{
    QStringList code{QStringLiteral("```")};
    QStringList quote;
    QStringList table{QStringLiteral("| n | square |"), QStringLiteral("| --- | --- |")};
    for (int index = 0; index < 300; ++index) {
        code.append(QStringLiteral("line %1").arg(index));
        if (index < 150) {
            // The two spaces at the end are a hard line break. They keep the 150 lines apart
            // inside one quoted paragraph, which otherwise would be filled up as running text and
            // need fewer pages.
            quote.append(QStringLiteral("> quoted %1  ").arg(index));
        }
        if (index < 200) {
            table.append(QStringLiteral("| %1 | %2 |").arg(index).arg(index * index));
        }
    }
    code.append(QStringLiteral("```"));
    struct Case
    {
        QString markdown;
        // Empty for the table, whose lines are drawn by its rows and not by a decoration of the
        // flow.
        std::optional<PdfPageFlow::Decoration::Kind> decoration;
        int minimumPages;
    };
    const Case cases[] = {
        {code.join(QLatin1Char('\n')), PdfPageFlow::Decoration::Kind::box, 5},
        {quote.join(QLatin1Char('\n')), PdfPageFlow::Decoration::Kind::bar, 3},
        {table.join(QLatin1Char('\n')), std::nullopt, 4},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<PdfNoteLayout> layout = layOut(c.markdown);
        const PdfPageFlow &flow = layout->flow();
        ASSERT_GE(flow.pageCount(), c.minimumPages);
        for (int page = 0; page < flow.pageCount(); ++page) {
            if (c.decoration) {
                // There is one decoration for the whole block, however many pages it covers. Its
                // rectangle is worked out for each page from that single entry.
                ASSERT_EQ(flow.decorations().size(), 1);
                const PdfPageFlow::Decoration &decoration = flow.decorations().first();
                EXPECT_EQ(decoration.kind, *c.decoration);
                const QRectF rect = flow.decorationRect(decoration, page);
                // A4 less both margins leaves 733.89 points, so more than 600 means the page is
                // mostly filled. The last page holds the remainder and merely has to show
                // something.
                EXPECT_GT(rect.height(), page + 1 < flow.pageCount() ? 600 : 0) << "page " << page;
            } else {
                // Each row draws its own cell lines, so every page has its grid.
                int rows = 0;
                for (const qsizetype index : flow.fragmentsOnPage(page)) {
                    // The comparison adds 1 or 0, which counts the page's rows.
                    rows += flow.fragments().at(index).kind == Kind::tableRow;
                }
                EXPECT_GT(rows, page + 1 < flow.pageCount() ? 20 : 0) << "page " << page;
            }
        }
    }
}

TEST(PdfNoteLayoutTest, BlockThatCannotSplitAndIsTallerThanAPageFails)
{
    // The words fill one cell of one row. A row is not split between pages, so its height has no
    // page to fit on and the layout has to give up with an exception.
    QString cell;
    for (int index = 0; index < 3000; ++index) {
        cell += QStringLiteral("word ");
    }
    EXPECT_THROW(layOut(QStringLiteral("| a |\n| --- |\n| ") + cell + QStringLiteral(" |")),
                 MkStateException);
}

TEST(PdfNoteLayoutTest, UnreadableFontFolderFails)
{
    // The failure comes from loading, so a missing folder is not taken for a font set that covers
    // nothing.
    EXPECT_THROW(PdfNoteFonts::load(QStringLiteral("/nonexistent/fonts")), MkFileSystemException);
}

TEST(PdfNoteCoverageTest, UncoveredCharactersFailBeforeAnyLayout)
{
    struct Case
    {
        QString markdown;
        QString formatted;
    };
    // The check reaches code, diagram source and formulas as well as running text. A character
    // seen twice is listed once, in order of first appearance, and one from the private area is
    // given by its number alone, since it has no shape to show.
    const Case cases[] = {
        {QStringLiteral("Smile 😀 now"), QStringLiteral("😀 (U+1F600)")},
        {QStringLiteral("Private \uE000 use"), QStringLiteral("U+E000")},
        {QStringLiteral("```\ncode 😀\n```"), QStringLiteral("😀 (U+1F600)")},
        {QStringLiteral("```mermaid\ngraph TD; A[😀]\n```"), QStringLiteral("😀 (U+1F600)")},
        {QStringLiteral("Math $😀+1$ here"), QStringLiteral("😀 (U+1F600)")},
        {QStringLiteral("Twice 😀 😀 then 🎉"), QStringLiteral("😀 (U+1F600), 🎉 (U+1F389)")},
    };
    for (const Case &c : cases) {
        PictureVisualRenderer visuals;
        try {
            layOut(c.markdown, visuals);
            // Reached when the layout did not throw. It marks the case as failed and goes on with
            // the next one.
            ADD_FAILURE() << "no failure for " << c.markdown.toStdString();
        } catch (const PdfUnsupportedGlyphsException &error) {
            EXPECT_EQ(error.formattedCharacters(), c.formatted) << c.markdown.toStdString();
        }
        // No formula or diagram may have been rendered by then, which shows that the check comes
        // before the slow work.
        EXPECT_TRUE(visuals.calls.isEmpty()) << c.markdown.toStdString();
    }
}

TEST(PdfNoteCoverageTest, TenUncoveredCharactersListTheFirstEight)
{
    QString markdown;
    // The range ends before E00A, so it holds ten characters, E000 to E009. The message names
    // eight, up to E007, and counts the other two, while the exception still carries all ten.
    for (char32_t codePoint = 0xE000; codePoint < 0xE00A; ++codePoint) {
        markdown += QString::fromUcs4(&codePoint, 1) + QLatin1Char(' ');
    }
    try {
        layOut(markdown);
        FAIL() << "no failure";
    } catch (const PdfUnsupportedGlyphsException &error) {
        EXPECT_EQ(error.codePoints().size(), 10);
        EXPECT_TRUE(error.formattedCharacters().endsWith(QLatin1String("U+E007, ... (+2)")))
            << error.formattedCharacters().toStdString();
    }
}

TEST(PdfNoteCoverageTest, InvisibleFormattingCharactersAreNeverReported)
{
    // One of them, E0100, lies beyond 16 bits and takes two code units in a QString, so the check
    // has to go by code points and not by units.
    const QList<char32_t> ignored{0x200B, 0xFEFF, 0x200D, 0x202E, 0x2060, 0xFE0F, 0xE0100, 0x7F};
    QString markdown = QStringLiteral("Text");
    for (char32_t codePoint : ignored) {
        markdown += QString::fromUcs4(&codePoint, 1) + QLatin1Char('x');
    }
    const QList<MkHtmlExportNode::Ptr> nodes = PdfNoteRenderer::parse(markdown);
    // Asks the check directly first and then runs a complete layout, so the characters must pass
    // in both.
    EXPECT_TRUE(PdfNoteRenderer::unsupportedRunes(nodes, *PdfNoteFonts::load()).isEmpty());
    EXPECT_NO_THROW(layOut(markdown));
}

TEST(PdfNoteCoverageTest, FallbackFontsCoverScriptsSymbolsAndTaskBoxes)
{
    const std::shared_ptr<const PdfNoteFonts> fonts = PdfNoteFonts::load();
    // A letter, a Chinese character, an integral sign, a hexagon, both task boxes, the bullet and
    // an accented letter need several fonts between them. The bullet and boxes matter in
    // particular, as the layout adds them itself.
    for (const char32_t codePoint : {U'A', U'中', U'∮', U'⬡', U'☑', U'☐', U'•', U'é'}) {
        EXPECT_TRUE(fonts->covers(codePoint)) << quint32(codePoint);
    }
    EXPECT_FALSE(fonts->covers(0x1F600));
    // The text face has to lead the list, or a fallback font could draw letters that Roboto has.
    EXPECT_EQ(fonts->families().first(), QStringLiteral("Roboto"));
}

namespace {

// Answers every request with one PNG, or, stalling, accepts and never answers.
class LoopbackImageServer : public QObject
{
public:
    explicit LoopbackImageServer(bool stall) : m_stall(stall)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop empties the queue.
            // The counter goes up per connection, before anything is read. A stalling server
            // leaves the socket open and silent, so the client has to end the wait itself.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++requests;
                if (m_stall) {
                    continue;
                }
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The empty line ends the request's header; answering earlier could cut the
                    // client off while it is still sending.
                    if (!socket->readAll().contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray body = pngBytes(300, 150);
                    // The stated length lets the client tell a complete body from a broken one.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                                  + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes after the waiting bytes are written, so the picture is not cut short.
                    socket->disconnectFromHost();
                });
            }
        });
        // Without a port number the system picks a free one, so two servers can run at once and
        // the address has to be asked for afterwards. They answer from the test's own thread,
        // while mkWaitFor runs its event loop.
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }

    int requests = 0;

private:
    bool m_stall;
    QTcpServer m_server;
};

} // namespace

TEST(PdfNoteImageTest, BlockImagesAreAtMost480By360)
{
    QTemporaryDir directory;
    QImage big(1000, 800, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    ASSERT_TRUE(big.save(directory.filePath(QStringLiteral("big.png"))));
    // An image inside a paragraph stands in its line, at most 420 wide.
    const std::pair<QString, double> cases[] = {
        {QStringLiteral("![wide](big.png)"), 336},
        {QStringLiteral("![narrow](big.png#width=200)"), 160},
    };
    PictureVisualRenderer visuals;
    for (const auto &[markdown, height] : cases) {
        const std::unique_ptr<PdfNoteLayout> layout =
            layOut(markdown, visuals, {}, directory.filePath(QStringLiteral("note.md")));
        const QList<PdfPageFlow::Fragment> lines = fragmentsOfKind(*layout, Kind::line);
        ASSERT_EQ(lines.size(), 1) << markdown.toStdString();
        EXPECT_EQ(lines.first().text, QStringLiteral("\uFFFC"));
        // The wide picture is held to 420 points, and its proportion of 1000 to 800 makes that 336
        // high. The other asks for 200, which gives 160. The 4 points allow for the line around
        // it.
        EXPECT_NEAR(lines.first().height, height, 4) << markdown.toStdString();
    }

    // An image element of its own is a block, at most 480 by 360.
    QPdfWriter writer(QStringLiteral("/dev/null"));
    writer.setResolution(72);
    PdfNoteBuildContext context;
    context.visuals = &visuals;
    context.filePath = directory.filePath(QStringLiteral("note.md"));
    context.text = PdfTextLayoutContext{PdfNoteFonts::load(), &writer};
    const QList<PdfNoteBlock> blocks = mkWaitFor(pdfBuildBlocks(
        MkHtmlExportNode::makeElement(QStringLiteral("img"),
                                      {{QStringLiteral("src"), QStringLiteral("big.png")}},
                                      std::nullopt),
        context));
    // The column of 500 is wider than the limit for a block picture, so it is the limit that
    // decides and not the column.
    PdfPageFlow flow(500);
    for (const PdfNoteBlock &block : blocks) {
        block(flow, 0, 500);
    }
    ASSERT_EQ(flow.size(), 1);
    EXPECT_EQ(flow.fragments().first().kind, Kind::picture);
    // A width of 480 would need a height of 384, which is too much, so the height of 360 decides
    // and the width becomes 360 * 1000 / 800 = 450.
    EXPECT_DOUBLE_EQ(flow.fragments().first().width, 450);
    EXPECT_DOUBLE_EQ(flow.fragments().first().height, 360);
}

TEST(PdfNoteImageTest, RelativeImageOfACloudNoteIsDrawnFromTheResolvedFile)
{
    QTemporaryDir cache;
    ASSERT_TRUE(QImage(QSize(80, 40), QImage::Format_RGB32).save(cache.filePath(QStringLiteral("pic.png"))));
    QStringList asked;
    // Stands in for a note without a local folder. The lambda refers to locals of this test, which
    // is sound because layOut does not return before the work is done.
    NoteExportResourceResolver resolver = [&asked, &cache](QString reference)
        -> QCoro::Task<std::optional<QString>> {
        asked.append(reference);
        if (reference == QLatin1String("media/my pic.png")) {
            co_return cache.filePath(QStringLiteral("pic.png"));
        }
        co_return std::nullopt;
    };
    PictureVisualRenderer visuals;
    const std::unique_ptr<PdfNoteLayout> layout =
        layOut(QStringLiteral("![shown](<media/my pic.png#width=40>) and ![gone](other.png) and "
                              "![web](ftp://example.invalid/a.png#width=1)"),
               visuals, {}, std::nullopt, resolver);
    // The resolver gets the reference without its width suffix and with the space kept. The ftp
    // address is not relative, so it is not asked about.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("media/my pic.png"), QStringLiteral("other.png")}));
    const QStringList lines = lineTexts(*layout);
    ASSERT_EQ(lines.size(), 1);
    // A reference the resolver cannot place and an address of an unsupported kind both end as
    // alternative text, in the same line as the picture that was found.
    EXPECT_EQ(lines.first(), QStringLiteral("\uFFFC and gone and web"));
}

TEST(PdfNoteImageTest, HttpImagesAreFetchedAndAStalledServerGivesTheAltText)
{
    LoopbackImageServer server(false);
    LoopbackImageServer stalled(true);
    PictureVisualRenderer visuals;
    // The test starts from the defaults, checks them, and then changes one limit at a time for the
    // cases below.
    MkHttpGetLimits limits = PdfNoteRenderer::defaultRemoteImageLimits();
    EXPECT_EQ(limits.transferTimeout, std::chrono::milliseconds(15000));
    EXPECT_EQ(limits.maxBodyBytes, 20LL * 1024 * 1024);
    // The answering server keeps the default timeout: on a loaded machine even a loopback answer
    // can take longer than the short one the stalled server is given.
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("![remote](%1) then")
                                    .arg(server.url(QStringLiteral("pic.png"))),
                                visuals, {}, std::nullopt, {}, limits)),
              QStringList{QStringLiteral("\uFFFC then")});
    // Shortens the wait to 300 milliseconds; with the default the stalled picture would hold the
    // test up for 15 seconds.
    limits.transferTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("then ![stalled](%1)")
                                    .arg(stalled.url(QStringLiteral("pic.png"))),
                                visuals, {}, std::nullopt, {}, limits)),
              QStringList{QStringLiteral("then stalled")});
    // One connection each: a picture is not fetched twice, and a timeout is not followed by
    // another try.
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(stalled.requests, 1);

    // The PNG has more than 100 bytes, so the fetch is refused for its size although the server
    // answers properly.
    limits.maxBodyBytes = 100;
    EXPECT_EQ(lineTexts(*layOut(QStringLiteral("![too big](%1)").arg(server.url(QStringLiteral("x.png"))),
                                visuals, {}, std::nullopt, {}, limits)),
              QStringList{QStringLiteral("too big")});
}

TEST(PdfNoteImageTest, AssetsDataUrisSvgAndDiagramsAreDrawn)
{
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\">"
                           "<circle cx=\"25\" cy=\"25\" r=\"20\" fill=\"red\"/></svg>";
    // The placeholder is filled in the first literal before the rest is joined on. The asset block
    // comes last: an opening marker, a comment line, a line with name and data, and a closing
    // marker. The name image_1 ties it to the first picture.
    const QString withAssets =
        QStringLiteral("![asset](mk:image_1) ![svg](data:image/svg+xml;base64,%1#width=100) "
                       "![broken](data:image/png;base64,AAAA)\n\n```mermaid\ngraph TD\n```\n\n"
                       "![song](mk:audio:tune.mp3)\n\n")
            .arg(QString::fromLatin1(svg.toBase64()))
        + MkMarkdownAssetCodec::kOpeningMarker + QLatin1Char('\n')
        + MkMarkdownAssetCodec::kCommentLine + QStringLiteral("\nimage_1: data:image/png;base64,")
        + QString::fromLatin1(pngBytes(20, 10).toBase64()) + QLatin1Char('\n')
        + MkMarkdownAssetCodec::kClosingMarker + QLatin1Char('\n');
    PictureVisualRenderer visuals;
    const std::unique_ptr<PdfNoteLayout> layout = layOut(withAssets, visuals);
    const QStringList lines = lineTexts(*layout);
    ASSERT_GE(lines.size(), 2);
    // The asset and the SVG each take one character of the line. The third picture's data is no
    // PNG, so its text appears without harming its neighbours.
    EXPECT_EQ(lines.first(), QStringLiteral("\uFFFC \uFFFC broken"));
    EXPECT_EQ(lines.at(1), QStringLiteral("[Audio: song]"));
    const QList<PdfPageFlow::Fragment> pictures = fragmentsOfKind(*layout, Kind::picture);
    // The pictures inside the paragraph belong to its line, so the diagram is the one fragment of
    // the picture kind.
    ASSERT_EQ(pictures.size(), 1);
    // 200 wide at 96 per inch is 150 points; the height follows the drawing.
    EXPECT_NEAR(pictures.first().height, 75, 0.01);
    // The source reaches the renderer with the line break that ends it in the fenced block.
    EXPECT_EQ(visuals.calls, QStringList{QStringLiteral("mermaid:graph TD\n")});
}

TEST(PdfNoteLayoutTest, DeeplyNestedQuotesAndListsStillExport)
{
    // At 15 points a level, 3000 quotes would indent by 45000 on a page with 487 points of text
    // width. The layout has to stop narrowing at some point, and a walk that recurses per level
    // has to survive the depth.
    const QString quotes = QString(QStringLiteral("> ")).repeated(3000) + QStringLiteral("deep");
    QString lists;
    for (int level = 0; level < 400; ++level) {
        lists += QString(level * 2, QLatin1Char(' ')) + QStringLiteral("- level\n");
    }
    for (const QString &markdown : {quotes, lists}) {
        PictureVisualRenderer visuals;
        // Goes through painting as well as layout, since the bars of nested quotes are drawn then.
        const QByteArray pdf = mkWaitFor(PdfNoteRenderer::render(
            markdown, {}, PdfExportSettings(), std::nullopt, QStringLiteral("Deep"), visuals));
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
    }
    // The word still comes out whole on one line, not broken into letters by a column without
    // width.
    EXPECT_EQ(lineTexts(*layOut(quotes)), QStringList{QStringLiteral("deep")});
}

TEST(PdfNoteImageTest, PicturesNeverRunPastTheColumnAndWebpDecodes)
{
    QByteArray webp;
    QBuffer buffer(&webp);
    buffer.open(QIODevice::WriteOnly);
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(&buffer, "WEBP")) << "the WebP image plugin is missing; run scripts/setup";
    const QString uri = QStringLiteral("data:image/webp;base64,") + QString::fromLatin1(webp.toBase64());
    // Deep in quotes the column is narrower than the picture's 400 points.
    const QString markdown = QStringLiteral("> > > > > > > > > > > > > > > > > > ![pic](") + uri
                             + QLatin1Char(')');
    const std::unique_ptr<PdfNoteLayout> layout = layOut(markdown);
    const QList<PdfPageFlow::Fragment> lines = fragmentsOfKind(*layout, Kind::line);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().text, QStringLiteral("\uFFFC"));
    // The line's x is the indent of the quotes, so the rest of the flow's width is the column.
    const double column = layout->flow().width() - lines.first().x;
    // Makes sure the column is the tighter limit; if it were wider than the picture, the next
    // check would test nothing. The picture is twice as wide as high, so filling the column makes
    // it half the column high.
    ASSERT_LT(column, 400);
    EXPECT_NEAR(lines.first().height, column / 2, 4);
}

TEST(PdfNoteLayoutTest, EmptyNoteIsOneEmptyPage)
{
    const std::unique_ptr<PdfNoteLayout> layout = layOut(QString());
    // Nothing is added to the flow, yet there is one page, so painting has a page to write and
    // gives a PDF.
    EXPECT_EQ(layout->pageCount(), 1);
    EXPECT_EQ(layout->flow().size(), 0);
    EXPECT_TRUE(layout->paint().startsWith("%PDF-"));
}
