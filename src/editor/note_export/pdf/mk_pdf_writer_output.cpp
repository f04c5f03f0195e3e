/*
 * Patches the bytes of a finished PDF in three ways: page boxes are overwritten at equal length,
 * font names are changed by rebuilding the file with a new cross-reference table, and links are
 * appended as an incremental update. The last two find objects through one shared reader, which
 * accepts only a single classic table that starts at object 0, and they leave the bytes as they
 * were when it refuses. Font tagging has to come before the links are appended: afterwards the
 * last table is the update's own, which the reader turns down, and tagging would silently do
 * nothing.
 */
#include "editor/note_export/pdf/mk_pdf_writer_output.h"

#include <QHash>
#include <QMap>
#include <QUrl>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// An object in use: its number, and the byte offset from the start of the file at which it begins.
struct PdfObjectEntry
{
    int number = 0;
    qsizetype offset = 0;
};

// The objects in use of the file's one cross-reference section, and where that section starts.
bool pdfReadCrossReferences(const QByteArray &pdf, QList<PdfObjectEntry> &objects,
                            qsizetype &xrefOffset)
{
    // The last occurrence counts, because the valid pointer stands at the end of the file.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0) {
        return false;
    }
    bool ok = false;
    // Skips the nine letters of "startxref" and takes the first line after them; 24 bytes are
    // ample for an offset.
    const QByteArray offsetText = pdf.mid(startxref + 9, 24).trimmed().split('\n').value(0);
    xrefOffset = offsetText.trimmed().toLongLong(&ok);
    if (!ok || xrefOffset <= 0 || xrefOffset >= startxref
        || !pdf.mid(xrefOffset).startsWith("xref\n")) {
        return false;
    }
    qsizetype at = xrefOffset + 5;
    const qsizetype lineEnd = pdf.indexOf('\n', at);
    const QList<QByteArray> header = pdf.mid(at, lineEnd - at).trimmed().split(' ');
    // The header reads like "0 25": first object number, then entry count. A table that starts at
    // another number is refused, since entry positions are taken as object numbers below.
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
        // Ten digits, a space, five digits and a space put the kind at index 17. Entries of
        // another kind, such as free ones, are skipped.
        if (entry.at(17) == 'n') {
            const qsizetype offset = entry.left(10).toLongLong(&ok);
            // Objects must lie before the table, because the last one's body is cut at the table's
            // start.
            if (!ok || offset <= 0 || offset >= xrefOffset) {
                return false;
            }
            objects.append({number, offset});
        }
    }
    // The trailer must follow at once, which proves that the table has no second subsection.
    if (!pdf.mid(at + qsizetype(count) * 20).startsWith("trailer")) {
        return false;
    }
    // File order rather than number order, so that an object's body can be taken as reaching to
    // the next entry's offset.
    std::sort(objects.begin(), objects.end(),
              [](const PdfObjectEntry &a, const PdfObjectEntry &b) { return a.offset < b.offset; });
    return !objects.isEmpty();
}

} // namespace

// Relies on the boxes having been written from whole-number sizes with six decimals. For 595.28 by
// 841.89, "595.000000 842.000000" becomes "595.280000 841.890000". Where rounding adds a digit, as
// from 99.7 to 100, the lengths differ and nothing is replaced.
void pdfWritePageBoxes(QByteArray &pdf, QSizeF page)
{
    // Written with six decimals, the exact box takes as many characters as the rounded one, so
    // every cross-reference offset stays right.
    const auto box = [](double width, double height) {
        return QByteArrayLiteral("/MediaBox [0 0 ") + QByteArray::number(width, 'f', 6) + ' '
               + QByteArray::number(height, 'f', 6) + ']';
    };
    const QByteArray rounded = box(std::round(page.width()), std::round(page.height()));
    const QByteArray wanted = box(page.width(), page.height());
    if (rounded != wanted && rounded.size() == wanted.size()) {
        pdf.replace(rounded, wanted);
    }
}

// Takes the six-letter tag from a "/FontName /ABCDEF+Roboto-Bold" and puts it into the matching
// "/BaseFont /Roboto-Bold". A tag and its plus sign add seven bytes, which moves the objects
// behind it, so the file is put together again with new offsets. If no name changes, the bytes
// stay untouched.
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
    // Plain font name to its subset tag, gathered over the whole file first because a /BaseFont
    // may stand before the /FontName that holds its tag.
    QHash<QByteArray, QByteArray> tags;
    static const QRegularExpression fontName(
        QStringLiteral("/FontName /([A-Z]{6})\\+([A-Za-z0-9_.-]+)"));
    for (qsizetype index = 0; index < objects.size(); ++index) {
        const qsizetype end =
            index + 1 < objects.size() ? objects.at(index + 1).offset : xrefOffset;
        bodies.append(pdf.mid(objects.at(index).offset, end - objects.at(index).offset));
        const QByteArray &body = bodies.last();
        const qsizetype stream = body.indexOf("stream");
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
            // After a replacement the search goes on inside the tagged name, where "/BaseFont /"
            // no longer directly precedes the plain name, so nothing is tagged twice.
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
        // The stream goes back byte for byte, so its stated length still holds.
        if (stream >= 0) {
            body = head + body.mid(stream);
        } else {
            body = head;
        }
    }
    if (!changed) {
        return;
    }
    // The file's header, up to the first object, is kept; the bodies follow in their old order and
    // their new starts are noted by object number.
    QByteArray result = pdf.left(objects.first().offset);
    QHash<int, qsizetype> offsets;
    for (qsizetype index = 0; index < objects.size(); ++index) {
        offsets.insert(objects.at(index).number, result.size());
        result += bodies.at(index);
    }
    const qsizetype newXref = result.size();
    const qsizetype entriesStart = pdf.indexOf('\n', xrefOffset + 5) + 1;
    const qsizetype trailer = pdf.indexOf("trailer", entriesStart);
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    result += pdf.mid(xrefOffset, entriesStart - xrefOffset);
    // The reader has checked that the entries fill this space exactly, 20 bytes apiece, so the
    // division leaves no remainder.
    const int count = int((trailer - entriesStart) / 20);
    for (int number = 0; number < count; ++number) {
        QByteArray entry = pdf.mid(entriesStart + qsizetype(number) * 20, 20);
        if (const auto found = offsets.constFind(number); found != offsets.constEnd()) {
            // Only the ten offset digits change. The entry keeps its length, generation and kind,
            // and free entries are copied as they are.
            entry.replace(0, 10, QByteArray::number(*found).rightJustified(10, '0'));
        }
        result += entry;
    }
    // Object numbers and their count are unchanged, so the old trailer dictionary still fits; only
    // the table's position is new.
    result += pdf.mid(trailer, startxref - trailer);
    result += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    pdf = result;
}

namespace {

// An object's body from "N 0 obj" to just before the next object or the table.
QByteArray pdfObjectBody(const QByteArray &pdf, const QList<PdfObjectEntry> &objects,
                         qsizetype xrefOffset, int number)
{
    for (qsizetype index = 0; index < objects.size(); ++index) {
        if (objects.at(index).number != number) {
            continue;
        }
        const qsizetype end =
            index + 1 < objects.size() ? objects.at(index + 1).offset : xrefOffset;
        const QByteArray body = pdf.mid(objects.at(index).offset, end - objects.at(index).offset);
        // A body that does not open with its own number and generation 0 counts as not found.
        // Callers see that as an empty dictionary or a missing bracket and give up.
        return body.startsWith(QByteArray::number(number) + " 0 obj") ? body : QByteArray();
    }
    return {};
}

// The dictionary of an object without a stream, "<<" to its last ">>", or empty.
QByteArray pdfObjectDictionary(const QByteArray &body)
{
    // The word anywhere in the body is enough to refuse it, since these dictionaries are written
    // anew without any stream data.
    if (body.contains("stream")) {
        return {};
    }
    const qsizetype open = body.indexOf("<<");
    const qsizetype close = body.lastIndexOf(">>");
    return open < 0 || close < open ? QByteArray() : body.mid(open, close + 2 - open);
}

// The same dictionary with `entries` written before its closing ">>".
QByteArray pdfWithEntries(const QByteArray &dictionary, const QByteArray &entries)
{
    // The dictionary must end in ">>", as pdfObjectDictionary() returns it, because the last two
    // bytes are cut off unchecked.
    return dictionary.left(dictionary.size() - 2) + entries + ">>";
}

// The object number of the first "/key N 0 R": "/Root 12 0 R" gives 12. The key must be followed
// by white space, so a longer key that begins the same does not match. A value written in place
// gives nothing.
std::optional<int> pdfReference(const QByteArray &text, const char *key)
{
    const QRegularExpression pattern(QLatin1Char('/') + QLatin1String(key)
                                     + QStringLiteral("\\s+(\\d+)\\s+0\\s+R"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
}

QByteArray pdfNumber(double value)
{
    // Fixed notation, because PDF numbers have no exponent form; 595.27559 becomes "595.276".
    return QByteArray::number(std::round(value * 1000) / 1000, 'f', 3);
}

// A literal string of ASCII text; anything outside printable ASCII is written as an octal escape.
QByteArray pdfLiteralString(const QByteArray &text)
{
    QByteArray out = "(";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        // A bare parenthesis could end the string early or leave it open, and a backslash would
        // start an escape.
        if (byte == '(' || byte == ')' || byte == '\\') {
            out += '\\';
            out += character;
        } else if (byte < 0x20 || byte > 0x7E) {
            // Padded to three digits so that a digit following in the text is not read as part of
            // the escape: a line feed becomes "\012".
            out += '\\' + QByteArray::number(byte, 8).rightJustified(3, '0');
        } else {
            out += character;
        }
    }
    return out + ')';
}

// A name object; bytes other than regular ASCII characters are written as "#xx".
QByteArray pdfName(const QString &name)
{
    QByteArray out = "/";
    for (const char character : name.toUtf8()) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // numbers.
        const auto byte = static_cast<unsigned char>(character);
        // The "#" is escaped as well, since it opens an escape itself. A space becomes "#20", and
        // "é", two bytes in UTF-8, becomes "#C3#A9".
        if (byte <= 0x20 || byte >= 0x7F || QByteArrayView("#%()/<>[]{}").contains(character)) {
            out += '#' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        } else {
            out += character;
        }
    }
    return out;
}

QByteArray pdfUriBytes(const QString &uri)
{
    const QUrl url(uri);
    // URIs in a PDF are 7-bit; a URL that does not parse keeps its own text.
    return url.isValid() ? url.toEncoded() : uri.toUtf8();
}

} // namespace

// Pages whose link lists are empty count as nothing, so pdfAppendLinks() then leaves the file
// alone and reports success.
bool PdfDocumentLinks::isEmpty() const
{
    return destinations.isEmpty()
           && std::all_of(pages.begin(), pages.end(),
                          [](const QList<PdfPageLink> &links) { return links.isEmpty(); });
}

// Adds the links as an incremental update: the existing bytes stay, and new or replaced objects
// follow with their own table and trailer. The update is built apart and joined to the file in the
// last step, so a false return at any point leaves the bytes unchanged.
bool pdfAppendLinks(QByteArray &pdf, const PdfDocumentLinks &links, QSizeF page)
{
    if (links.isEmpty()) {
        return true;
    }
    QList<PdfObjectEntry> objects;
    qsizetype xrefOffset = 0;
    if (!pdfReadCrossReferences(pdf, objects, xrefOffset)) {
        return false;
    }
    const qsizetype trailerAt = pdf.indexOf("trailer", xrefOffset);
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    const QByteArray trailerText = pdf.mid(trailerAt, startxref - trailerAt);
    const qsizetype trailerOpen = trailerText.indexOf("<<");
    const qsizetype trailerClose = trailerText.lastIndexOf(">>");
    static const QRegularExpression sizeEntry(QStringLiteral("/Size\\s+(\\d+)"));
    const QRegularExpressionMatch size = sizeEntry.match(QString::fromLatin1(trailerText));
    const std::optional<int> root = pdfReference(trailerText, "Root");
    if (trailerOpen < 0 || trailerClose < trailerOpen || !size.hasMatch() || !root) {
        return false;
    }
    const QByteArray catalogue = pdfObjectDictionary(pdfObjectBody(pdf, objects, xrefOffset, *root));
    const std::optional<int> pagesNumber = pdfReference(catalogue, "Pages");
    // A catalogue that already has destinations is refused, because a second "/Dests" key would
    // clash with the first.
    if (catalogue.isEmpty() || !pagesNumber || catalogue.contains("/Dests")) {
        return false;
    }
    const QByteArray pages = pdfObjectDictionary(pdfObjectBody(pdf, objects, xrefOffset, *pagesNumber));
    static const QRegularExpression kidsEntry(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"));
    const QRegularExpressionMatch kids = kidsEntry.match(QString::fromLatin1(pages));
    if (!kids.hasMatch()) {
        return false;
    }
    QList<int> pageNumbers;
    static const QRegularExpression reference(QStringLiteral("(\\d+)\\s+0\\s+R"));
    for (auto it = reference.globalMatch(kids.captured(1)); it.hasNext();) {
        pageNumbers.append(it.next().captured(1).toInt());
    }
    // The file may have more pages than there are link lists, but not fewer, as a list's index
    // picks its page.
    if (pageNumbers.size() < links.pages.size()) {
        return false;
    }
    // Checked up front because pageRef() indexes the page numbers with these values.
    for (const PdfNamedDestination &destination : links.destinations) {
        if (destination.page < 0 || destination.page >= pageNumbers.size()) {
            return false;
        }
    }

    // The trailer's size is one more than the highest object number, so it is the first free
    // number.
    int nextNumber = size.captured(1).toInt();
    // Object number to its new body, written in number order.
    QMap<int, QByteArray> written;
    const auto pageRef = [&pageNumbers](int index) {
        return QByteArray::number(pageNumbers.at(index)) + " 0 R";
    };
    for (qsizetype index = 0; index < links.pages.size(); ++index) {
        if (links.pages.at(index).isEmpty()) {
            continue;
        }
        const int pageNumber = pageNumbers.at(index);
        const QByteArray dictionary =
            pdfObjectDictionary(pdfObjectBody(pdf, objects, xrefOffset, pageNumber));
        if (dictionary.isEmpty() || !dictionary.contains("/Type /Page")) {
            return false;
        }
        QByteArray annotations;
        for (const PdfPageLink &link : links.pages.at(index)) {
            // PDF space runs up from the page's foot.
            const QRectF &rect = link.rect;
            // On a page 842 points high, a rectangle from 100 to 120 below the top edge is written
            // as 722 to 742. The bottom edge comes first, since it is the lower value in PDF
            // space.
            QByteArray annotation = "<<\n/Type /Annot\n/Subtype /Link\n/Rect [" + pdfNumber(rect.left())
                                    + ' ' + pdfNumber(page.height() - rect.bottom()) + ' '
                                    + pdfNumber(rect.right()) + ' '
                                    + pdfNumber(page.height() - rect.top())
                                    + "]\n/Border [0 0 0]\n/P " + pageRef(int(index)) + '\n';
            // A destination inside the document takes precedence over a URI when a link has both.
            if (!link.target.destination.isEmpty()) {
                annotation += "/Dest " + pdfName(link.target.destination) + '\n';
            } else {
                annotation += "/A << /Type /Action /S /URI /URI "
                              + pdfLiteralString(pdfUriBytes(link.target.uri)) + " >>\n";
            }
            written.insert(nextNumber, annotation + ">>");
            annotations += ' ' + QByteArray::number(nextNumber) + " 0 R";
            ++nextNumber;
        }
        // The writer gives every page an array object of its own annotations, often empty.
        if (const std::optional<int> array = pdfReference(dictionary, "Annots")) {
            const QByteArray body = pdfObjectBody(pdf, objects, xrefOffset, *array);
            const qsizetype open = body.indexOf('[');
            const qsizetype close = body.lastIndexOf(']');
            // An array already in the map belongs to an earlier page or object; writing it again
            // would drop what was put there.
            if (open < 0 || close < open || written.contains(*array)) {
                return false;
            }
            // Keeps the old entries, leaves out the closing bracket and adds the new references
            // before a fresh one.
            written.insert(*array, body.mid(open, close - open) + annotations + " ]");
        } else if (dictionary.contains("/Annots")) {
            // An array written in place is not extended, and adding a second "/Annots" key would
            // make the dictionary ambiguous.
            return false;
        } else {
            written.insert(pageNumber,
                           pdfWithEntries(dictionary, "/Annots [" + annotations + " ]\n"));
        }
    }
    QByteArray newCatalogue = catalogue;
    if (!links.destinations.isEmpty()) {
        QByteArray names = "<<\n";
        for (const PdfNamedDestination &destination : links.destinations) {
            // The null leaves the reader's zoom as it is; the height is turned over as for the
            // link rectangles.
            names += pdfName(destination.name) + " [" + pageRef(destination.page) + " /XYZ "
                     + pdfNumber(destination.point.x()) + ' '
                     + pdfNumber(page.height() - destination.point.y()) + " null]\n";
        }
        written.insert(nextNumber, names + ">>");
        newCatalogue = pdfWithEntries(catalogue, "/Dests " + QByteArray::number(nextNumber) + " 0 R\n");
        ++nextNumber;
        // The catalogue is replaced under its old number, so the trailer's root reference stays
        // valid. Without destinations it is not written again.
        written.insert(*root, newCatalogue);
    }

    QByteArray update;
    if (!pdf.endsWith('\n')) {
        update += '\n';
    }
    QMap<int, qsizetype> offsets;
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        // Offsets count from the start of the whole file, so the existing bytes are added to those
        // of the update.
        offsets.insert(it.key(), pdf.size() + update.size());
        update += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    const qsizetype newXref = pdf.size() + update.size();
    update += "xref\n";
    // Objects 3, 7 and 8 give the headers "3 1" and "7 2".
    for (auto it = offsets.constBegin(); it != offsets.constEnd();) {
        // One subsection per run of consecutive numbers.
        auto end = it;
        int count = 0;
        while (end != offsets.constEnd() && end.key() == it.key() + count) {
            ++end;
            ++count;
        }
        update += QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n';
        for (; it != end; ++it) {
            // The space before the line feed brings the entry to the 20 bytes that the format
            // demands.
            update += QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
        }
    }
    QByteArray trailer = trailerText.mid(trailerOpen, trailerClose + 2 - trailerOpen);
    // With a size of 40, three links and a table of destinations use numbers 40 to 43, and the new
    // size is 44. The other entries carry over.
    trailer = QString::fromLatin1(trailer)
                  .replace(sizeEntry, QStringLiteral("/Size ") + QString::number(nextNumber))
                  .toLatin1();
    // Points back to the old table, through which readers find the objects that this update does
    // not replace.
    trailer = pdfWithEntries(trailer, "/Prev " + QByteArray::number(xrefOffset) + '\n');
    update += "trailer\n" + trailer + "\nstartxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    pdf += update;
    return true;
}
