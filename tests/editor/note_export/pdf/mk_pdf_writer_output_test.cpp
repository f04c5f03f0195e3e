/*
 * Checks three edits of a finished PDF held in memory: tagging subset font names, writing exact
 * page boxes, and appending links as an incremental update. The input is assembled by pdfOfObjects
 * with real byte offsets, so the tests can follow startxref to the table and each table entry to
 * its object. Input of another layout must come back byte for byte the same.
 */
#include "editor/note_export/pdf/mk_pdf_writer_output.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// A file of the writer's layout: objects, one cross-reference section, the trailer.
// Objects 1, 2, … in order, one cross-reference section and a trailer naming object 1 the root.
QByteArray pdfOfObjects(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (const QByteArray &object : objects) {
        // Taken before the object is appended, so it is the offset of the object's first byte,
        // which its table entry must hold.
        offsets.append(pdf.size());
        pdf += object;
    }
    const qsizetype xref = pdf.size();
    // Entry 0, the head of the free list, counts too, so four objects give 5.
    const QByteArray size = QByteArray::number(objects.size() + 1);
    pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        // Ten digits and the ten bytes after them make each entry exactly 20 bytes wide, and the
        // tests find entries by that width.
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<<\n/Size " + size + "\n/Root 1 0 R\n>>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The caller supplies object 3. Object 2 carries the tagged name that the font has to take over,
// and object 4 repeats the /BaseFont text as stream data.
QByteArray smallPdf(const QByteArray &fontObject)
{
    return pdfOfObjects({
        "1 0 obj\n<<\n/Type /Catalog\n>>\nendobj\n",
        "2 0 obj\n<<\n/Type /FontDescriptor\n/FontName /QOAAAA+Roboto-Bold\n>>\nendobj\n",
        fontObject,
        "4 0 obj\n<<\n/Length 20\n>>\nstream\n/BaseFont /Roboto-Bold\nendstream\nendobj\n",
    });
}

} // namespace

TEST(PdfWriterOutputTest, BaseNamesOfSubsetFontsGetTheirTagAndOffsetsFollow)
{
    // /Roboto-BoldItalic begins with the name that gets the tag and stands under another key, so a
    // plain text replacement would damage it.
    QByteArray pdf = smallPdf("3 0 obj\n<<\n/Type /Font\n/BaseFont /Roboto-Bold\n/Other "
                              "/Roboto-BoldItalic\n>>\nendobj\n");
    // The tag "QOAAAA+" makes object 3 seven bytes longer, so object 4 and the table move, and
    // both the entry for object 4 and startxref must be rewritten.
    pdfTagSubsetFontNames(pdf);
    EXPECT_TRUE(pdf.contains("/BaseFont /QOAAAA+Roboto-Bold\n"));
    EXPECT_TRUE(pdf.contains("/Other /Roboto-BoldItalic"));
    // Stream data is never touched.
    EXPECT_TRUE(pdf.contains("stream\n/BaseFont /Roboto-Bold\nendstream"));
    // Every entry of the table points at its object.
    const qsizetype xref =
        pdf.mid(pdf.lastIndexOf("startxref") + 10).split('\n').first().toLongLong();
    ASSERT_TRUE(pdf.mid(xref).startsWith("xref\n0 5\n"));
    for (int number = 1; number <= 4; ++number) {
        // "xref\n0 5\n" is 9 bytes long and entry 0 takes the next 20, so the entry of object 1
        // starts at xref + 29.
        const qsizetype offset = pdf.mid(xref + 9 + number * 20, 10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(number) + " 0 obj")) << number;
    }
}

TEST(PdfWriterOutputTest, FilesOfAnotherLayoutStayAsTheyAre)
{
    const QByteArray font = "3 0 obj\n<<\n/BaseFont /Roboto-Bold\n>>\nendobj\n";
    // The second input announces 9 entries where the table has 5, and the third has an extra digit
    // in startxref, which then points away from the table.
    const QList<QByteArray> inputs{
        QByteArray("not a pdf"),
        smallPdf(font).replace("xref\n0 5", "xref\n0 9"),
        smallPdf(font).replace("startxref\n", "startxref\n1"),
    };
    for (const QByteArray &input : inputs) {
        QByteArray pdf = input;
        pdfTagSubsetFontNames(pdf);
        EXPECT_EQ(pdf, input);
    }
}

TEST(PdfWriterOutputTest, PageBoxOfA4IsWrittenExactlyInTheSameSpace)
{
    QByteArray pdf = "<<\n/MediaBox [0 0 595.000000 842.000000]\n>>";
    const qsizetype size = pdf.size();
    // Six decimals turn 595.275590551181 into 595.275591, just as wide as the 595.000000 it
    // replaces. A change of width would shift everything behind it and break the offsets of a
    // whole file.
    pdfWritePageBoxes(pdf, QSizeF(595.275590551181, 841.8897637795275));
    EXPECT_EQ(pdf, QByteArray("<<\n/MediaBox [0 0 595.275591 841.889764]\n>>"));
    EXPECT_EQ(pdf.size(), size);
    QByteArray letter = "/MediaBox [0 0 612.000000 792.000000]";
    pdfWritePageBoxes(letter, QSizeF(612, 792));
    EXPECT_EQ(letter, QByteArray("/MediaBox [0 0 612.000000 792.000000]"));
}

namespace {

// Catalogue, page tree and one page whose annotations are an array object of their own.
QByteArray onePagePdf()
{
    return pdfOfObjects({
        "1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n",
        "2 0 obj\n<<\n/Type /Pages\n/Kids \n[\n3 0 R\n]\n/Count 1\n>>\nendobj\n",
        "3 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Annots 4 0 R\n>>\nendobj\n",
        "4 0 obj\n[\n]\nendobj\n",
    });
}

// One web link and one jump to a named heading, both on page 0. The y values count down from the
// top of the page.
PdfDocumentLinks twoLinks()
{
    PdfDocumentLinks links;
    links.pages = {{{QRectF(10, 20, 30, 10), {QStringLiteral("https://example.org/a(b)"), {}}},
                    {QRectF(10, 40, 30, 10), {{}, QStringLiteral("mk-heading-1")}}}};
    links.destinations = {{QStringLiteral("mk-heading-1"), 0, QPointF(54, 100)}};
    return links;
}

} // namespace

TEST(PdfWriterOutputTest, LinksAreAnIncrementalUpdateOverTheWritersFile)
{
    const QByteArray original = onePagePdf();
    QByteArray pdf = original;
    ASSERT_TRUE(pdfAppendLinks(pdf, twoLinks(), QSizeF(200, 300)));
    // The writer's bytes stay as they were; everything new comes after them.
    EXPECT_TRUE(pdf.startsWith(original));
    const QByteArray update = pdf.mid(original.size());
    // Object 4 is written again under its old number, now listing the two links, which take the
    // next free numbers, 5 and 6.
    EXPECT_TRUE(update.contains("4 0 obj\n[\n 5 0 R 6 0 R ]")) << update.constData();
    // PDF counts y from the bottom. With a page height of 300, the rectangle from 20 to 30 becomes
    // 270 to 280, and the destination at 100 becomes 200.
    EXPECT_TRUE(update.contains("/Rect [10.000 270.000 40.000 280.000]")) << update.constData();
    // Parentheses delimit a PDF string, so those inside the address need a backslash.
    EXPECT_TRUE(update.contains("/URI (https://example.org/a\\(b\\))")) << update.constData();
    EXPECT_TRUE(update.contains("/Dest /mk-heading-1\n"));
    EXPECT_TRUE(update.contains("/mk-heading-1 [3 0 R /XYZ 54.000 200.000 null]"));
    // The destination names are object 7, the highest number in use, hence a /Size of 8.
    EXPECT_TRUE(update.contains("/Dests 7 0 R"));
    EXPECT_TRUE(update.contains("/Size 8"));
    const qsizetype oldXref = original.mid(original.lastIndexOf("startxref") + 10).split('\n').first().toLongLong();
    // The new section lists only written objects. /Prev leads a reader back to the first table for
    // the others, such as page 3 0 R.
    EXPECT_TRUE(update.contains("/Prev " + QByteArray::number(oldXref)));
    // Every entry of the new section points at its object.
    const qsizetype xref = pdf.mid(pdf.lastIndexOf("startxref") + 10).split('\n').first().toLongLong();
    ASSERT_TRUE(pdf.mid(xref).startsWith("xref\n1 1\n"));
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    int checked = 0;
    // Walks the subsections: a header gives the first object number and the count, and that many
    // entry lines follow. After "1 1" the next header is therefore two lines on.
    for (qsizetype index = 1; index + 1 < lines.size() && !lines.at(index).startsWith("trailer");) {
        const QList<QByteArray> header = lines.at(index).split(' ');
        const int first = header.at(0).toInt();
        const int count = header.at(1).toInt();
        for (int entry = 0; entry < count; ++entry, ++checked) {
            const qsizetype offset = lines.at(index + 1 + entry).left(10).toLongLong();
            EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(first + entry) + " 0 obj"));
        }
        index += 1 + count;
    }
    // The catalogue, the annotation array, two links and the names.
    EXPECT_EQ(checked, 5);
}

TEST(PdfWriterOutputTest, LinksOverAnotherLayoutLeaveTheFileAsItWas)
{
    // The second input has a catalogue without /Pages, and in the third the page names an
    // annotation object 9 that does not exist.
    const QList<QByteArray> inputs{
        QByteArray("not a pdf"),
        onePagePdf().replace("/Pages 2 0 R", "/Outlines 2 0 R"),
        onePagePdf().replace("/Annots 4 0 R", "/Annots 9 0 R"),
    };
    for (const QByteArray &input : inputs) {
        QByteArray pdf = input;
        EXPECT_FALSE(pdfAppendLinks(pdf, twoLinks(), QSizeF(200, 300)));
        EXPECT_EQ(pdf, input);
    }
    // A destination on a page the file does not have.
    PdfDocumentLinks links = twoLinks();
    // Pages count from 0 and the file has only page 0. The call must fail without leaving a partly
    // written update behind.
    links.destinations.first().page = 3;
    QByteArray pdf = onePagePdf();
    EXPECT_FALSE(pdfAppendLinks(pdf, links, QSizeF(200, 300)));
    EXPECT_EQ(pdf, onePagePdf());
}
