/*
 * Edits the finished bytes of a PDF without parsing it in full. One function swaps the page box
 * text for another of equal length, so nothing moves. The other puts subset tags on base font
 * names, which lengthens objects, so it first reads the cross-reference table, then rebuilds the
 * file object by object and writes a new table with the shifted offsets. Both write to the
 * caller's array only once their checks have passed; a layout they don't recognise is left as it
 * came.
 */
#include "editor/note_export/mk_pdf_writer_output.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// One entry in use: the object's number and the byte where it starts. The reader sorts these by
// offset, so an object's body ends where the next one begins.
struct PdfObjectEntry
{
    int number = 0;
    qsizetype offset = 0;
};

// The objects in use of the file's one cross-reference section, and where that section starts.
bool pdfReadCrossReferences(const QByteArray &pdf, QList<PdfObjectEntry> &objects,
                            qsizetype &xrefOffset)
{
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0) {
        return false;
    }
    bool ok = false;
    // Nine is the length of "startxref"; the number stands on the line after it.
    const QByteArray offsetText = pdf.mid(startxref + 9, 24).trimmed().split('\n').value(0);
    xrefOffset = offsetText.trimmed().toLongLong(&ok);
    if (!ok || xrefOffset <= 0 || xrefOffset >= startxref
        || !pdf.mid(xrefOffset).startsWith("xref\n")) {
        return false;
    }
    qsizetype at = xrefOffset + 5;
    const qsizetype lineEnd = pdf.indexOf('\n', at);
    const QList<QByteArray> header = pdf.mid(at, lineEnd - at).trimmed().split(' ');
    // The header must read "0 N", a section that starts at object 0, because the loop below takes
    // an entry's position for its object number.
    if (header.size() != 2 || header.at(0) != "0") {
        return false;
    }
    const int count = header.at(1).toInt(&ok);
    if (!ok || count <= 0) {
        return false;
    }
    at = lineEnd + 1;
    // Each entry is exactly 20 bytes: ten digits of offset, five of generation, its kind.
    if (at + qsizetype(count) * 20 > pdf.size()) {
        return false;
    }
    for (int number = 0; number < count; ++number) {
        const QByteArray entry = pdf.mid(at + qsizetype(number) * 20, 20);
        // In "0000000015 00000 n" byte 17 is the kind: n for an object in use, f for a free one,
        // which has no body to move.
        if (entry.at(17) == 'n') {
            const qsizetype offset = entry.left(10).toLongLong(&ok);
            if (!ok || offset <= 0 || offset >= xrefOffset) {
                return false;
            }
            objects.append({number, offset});
        }
    }
    // The trailer straight after the counted entries shows that no second section follows.
    if (!pdf.mid(at + qsizetype(count) * 20).startsWith("trailer")) {
        return false;
    }
    std::sort(objects.begin(), objects.end(),
              [](const PdfObjectEntry &a, const PdfObjectEntry &b) { return a.offset < b.offset; });
    return !objects.isEmpty();
}

} // namespace

void pdfWritePageBoxes(QByteArray &pdf, QSizeF page)
{
    // Written with six decimals, the exact box takes as many characters as the rounded one, so
    // every cross-reference offset stays right.
    const auto box = [](double width, double height) {
        return QByteArrayLiteral("/MediaBox [0 0 ") + QByteArray::number(width, 'f', 6) + ' '
               + QByteArray::number(height, 'f', 6) + ']';
    };
    // For A4 the texts are "595.000000 842.000000" and "595.275591 841.889764", equal in length. A
    // side of 99.6 would round to "100.000000", one character longer than "99.600000", and such a
    // difference in total length leaves the file alone.
    const QByteArray rounded = box(std::round(page.width()), std::round(page.height()));
    const QByteArray wanted = box(page.width(), page.height());
    if (rounded != wanted && rounded.size() == wanted.size()) {
        pdf.replace(rounded, wanted);
    }
}

// Works in three passes: collect the tags from the font descriptors, put them on matching base
// names, then join the bodies again and renumber the table. Each name changed grows by seven
// bytes, six letters and a plus sign, so the objects behind it move.
void pdfTagSubsetFontNames(QByteArray &pdf)
{
    QList<PdfObjectEntry> objects;
    qsizetype xrefOffset = 0;
    if (!pdfReadCrossReferences(pdf, objects, xrefOffset)) {
        return;
    }
    // Object bodies, each up to the next object; only their dictionaries are read and changed,
    // never stream data.
    QList<QByteArray> bodies;
    QHash<QByteArray, QByteArray> tags;
    static const QRegularExpression fontName(
        QStringLiteral("/FontName /([A-Z]{6})\\+([A-Za-z0-9_.-]+)"));
    for (qsizetype index = 0; index < objects.size(); ++index) {
        // The last object has no successor; it ends where the table starts.
        const qsizetype end =
            index + 1 < objects.size() ? objects.at(index + 1).offset : xrefOffset;
        bodies.append(pdf.mid(objects.at(index).offset, end - objects.at(index).offset));
        const QByteArray &body = bodies.last();
        const qsizetype stream = body.indexOf("stream");
        // Latin-1 maps each byte to one character, so any byte before the stream converts without
        // loss.
        const QString head = QString::fromLatin1(stream < 0 ? body : body.left(stream));
        for (auto it = fontName.globalMatch(head); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            tags.insert(match.captured(2).toLatin1(), match.captured(1).toLatin1());
        }
    }
    if (tags.isEmpty()) {
        return;
    }
    bool changed = false;
    for (QByteArray &body : bodies) {
        const qsizetype stream = body.indexOf("stream");
        QByteArray head = stream < 0 ? body : body.left(stream);
        for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
            const QByteArray plain = "/BaseFont /" + it.key();
            const QByteArray tagged = "/BaseFont /" + it.value() + '+' + it.key();
            // A tagged name no longer contains the plain text, since the tag now follows
            // "/BaseFont /", so searching on from at + 1 can't tag it twice.
            for (qsizetype at = head.indexOf(plain); at >= 0; at = head.indexOf(plain, at + 1)) {
                const qsizetype after = at + plain.size();
                // The whole name only: "/Roboto-Bold" must not match "/Roboto-BoldItalic".
                const QByteArrayView delimiters(" \n\r\t/<>[]()");
                if (after < head.size() && !delimiters.contains(head.at(after))) {
                    continue;
                }
                head.replace(at, plain.size(), tagged);
                changed = true;
            }
        }
        if (stream >= 0) {
            body = head + body.mid(stream);
        } else {
            body = head;
        }
    }
    if (!changed) {
        return;
    }
    QByteArray result = pdf.left(objects.first().offset);
    QHash<int, qsizetype> offsets;
    for (qsizetype index = 0; index < objects.size(); ++index) {
        // The size before the append is the object's new offset.
        offsets.insert(objects.at(index).number, result.size());
        result += bodies.at(index);
    }
    const qsizetype newXref = result.size();
    const qsizetype entriesStart = pdf.indexOf('\n', xrefOffset + 5) + 1;
    const qsizetype trailer = pdf.indexOf("trailer", entriesStart);
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    result += pdf.mid(xrefOffset, entriesStart - xrefOffset);
    const int count = int((trailer - entriesStart) / 20);
    for (int number = 0; number < count; ++number) {
        QByteArray entry = pdf.mid(entriesStart + qsizetype(number) * 20, 20);
        if (const auto found = offsets.constFind(number); found != offsets.constEnd()) {
            // Ten digits with leading zeros, as in "0000001234", keep the entry at 20 bytes. Free
            // entries have no new offset and are copied as they are.
            entry.replace(0, 10, QByteArray::number(*found).rightJustified(10, '0'));
        }
        result += entry;
    }
    // The trailer dictionary can be copied unchanged because objects keep their numbers and their
    // count; only the table's own position differs.
    result += pdf.mid(trailer, startxref - trailer);
    result += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    pdf = result;
}
