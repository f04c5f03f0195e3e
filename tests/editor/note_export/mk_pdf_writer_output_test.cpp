/*
 * Tests two edits made to the bytes of a finished PDF: adding the subset tag to font names, and
 * writing exact page sizes. The first lengthens the file, so the cross-reference table and the
 * startxref value have to move with it. The second replaces numbers by others of the same length,
 * so no offset changes. Input whose layout does not fit is expected back byte for byte.
 */
#include "editor/note_export/mk_pdf_writer_output.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// A file of the writer's layout: objects, one cross-reference section, the trailer.
QByteArray smallPdf(const QByteArray &fontObject)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QList<QByteArray> objects{
        "1 0 obj\n<<\n/Type /Catalog\n>>\nendobj\n",
        "2 0 obj\n<<\n/Type /FontDescriptor\n/FontName /QOAAAA+Roboto-Bold\n>>\nendobj\n",
        fontObject,
        "4 0 obj\n<<\n/Length 20\n>>\nstream\n/BaseFont /Roboto-Bold\nendstream\nendobj\n",
    };
    for (const QByteArray &object : objects) {
        // The offset is taken before the object is appended, so it is that of the object's number.
        offsets.append(pdf.size());
        pdf += object;
    }
    const qsizetype xref = pdf.size();
    // Five entries: the free entry 0 and the four objects. An entry is exactly 20 bytes, ten
    // digits and a tail of ten, which lets a reader compute its place.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<<\n/Size 5\n/Root 1 0 R\n>>\nstartxref\n" + QByteArray::number(xref)
           + "\n%%EOF\n";
    return pdf;
}

} // namespace

TEST(PdfWriterOutputTest, BaseNamesOfSubsetFontsGetTheirTagAndOffsetsFollow)
{
    QByteArray pdf = smallPdf("3 0 obj\n<<\n/Type /Font\n/BaseFont /Roboto-Bold\n/Other "
                              "/Roboto-BoldItalic\n>>\nendobj\n");
    // The tag comes from the FontName of object 2. Its seven bytes, "QOAAAA+", go in inside object
    // 3, so object 4 and the table both start seven bytes later.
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
        // The table's two heading lines take 9 bytes and entry 0 describes no object, so object 1
        // is read at 9 + 20.
        const qsizetype offset = pdf.mid(xref + 9 + number * 20, 10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(number) + " 0 obj")) << number;
    }
}

TEST(PdfWriterOutputTest, FilesOfAnotherLayoutStayAsTheyAre)
{
    const QByteArray font = "3 0 obj\n<<\n/BaseFont /Roboto-Bold\n>>\nendobj\n";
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
    // Six decimals round 841.88976 to 841.889764, ten characters just like 842.000000, so the size
    // stays the same.
    pdfWritePageBoxes(pdf, QSizeF(595.275590551181, 841.8897637795275));
    EXPECT_EQ(pdf, QByteArray("<<\n/MediaBox [0 0 595.275591 841.889764]\n>>"));
    EXPECT_EQ(pdf.size(), size);
    QByteArray letter = "/MediaBox [0 0 612.000000 792.000000]";
    pdfWritePageBoxes(letter, QSizeF(612, 792));
    EXPECT_EQ(letter, QByteArray("/MediaBox [0 0 612.000000 792.000000]"));
}
