/*
 * Parses S3 listing replies into items, folders and a continuation token, and finds the text of
 * one named element in an XML body. Both parsers make a single forward pass over a
 * QXmlStreamReader and match elements by local name, so each helper must consume the element it
 * was given before the outer loop goes on. Reader errors are checked after the loop, so results
 * gathered from a malformed body are dropped and not returned.
 */
#include "cloud/providers/s3/s3_list_page.h"

#include "cloud/providers/s3/s3_api_exception.h"
#include "foundation/mk_text.h"

#include <QXmlStreamReader>

namespace {

QStringView localNameOf(QStringView qualifiedName)
{
    // The last colon ends the prefix: "s3:Key" gives "Key", and a name without a colon comes back
    // whole.
    const qsizetype colon = qualifiedName.lastIndexOf(u':');
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

QString decodedKey(const QString &text)
{
    // "+" is no space in S3's URL encoding of keys; fromPercentEncoding leaves it alone.
    if (!text.contains(u'%')) {
        return text;
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

std::optional<qint64> decimalInteger(const QString &text)
{
    // Overflow and stray characters clear `ok`, so an unreadable size becomes no size and not 0.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The children of a "Contents" element; the reader stands on its start.
std::optional<S3Item> readContents(QXmlStreamReader &reader)
{
    std::optional<QString> key;
    std::optional<QString> eTag;
    std::optional<QString> size;
    std::optional<QString> modified;
    while (reader.readNextStartElement()) {
        const QStringView name = localNameOf(reader.name());
        std::optional<QString> *slot = nullptr;
        if (name == u"Key") {
            slot = &key;
        } else if (name == u"ETag") {
            slot = &eTag;
        } else if (name == u"Size") {
            slot = &size;
        } else if (name == u"LastModified") {
            slot = &modified;
        }
        // The first occurrence of a known child wins. Duplicates and unknown children are skipped
        // whole, which leaves the reader ready for the next sibling.
        if (slot && !slot->has_value()) {
            *slot = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            reader.skipCurrentElement();
        }
    }
    // An entry without a Key element is dropped, since nothing could address it.
    if (!key) {
        return std::nullopt;
    }
    S3Item item;
    item.key = decodedKey(*key);
    // The name is cut from the decoded key: "a%2Fb.txt" becomes "a/b.txt" and is then named
    // "b.txt".
    item.name = s3KeyName(item.key);
    item.isFolder = item.key.endsWith(u'/');
    if (eTag) {
        const QString trimmed = mkTrim(*eTag);
        if (!trimmed.isEmpty()) {
            item.eTag = trimmed;
        }
    }
    if (size) {
        item.size = decimalInteger(*size);
    }
    if (modified) {
        if (const std::optional<MkDateTime> time = MkDateTime::parseIso8601(*modified)) {
            item.modifiedAt = time->toUtc();
        }
    }
    return item;
}

std::optional<QString> readFirstChild(QXmlStreamReader &reader, QStringView childName)
{
    std::optional<QString> found;
    while (reader.readNextStartElement()) {
        if (!found && localNameOf(reader.name()) == childName) {
            found = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            reader.skipCurrentElement();
        }
    }
    return found;
}

} // namespace

QString s3KeyName(const QString &key)
{
    // "photos/trips/" loses its slash and gives "trips". Without a slash lastIndexOf is -1, so
    // mid(0) returns the whole key.
    const QString trimmed = key.endsWith(u'/') ? key.chopped(1) : key;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

S3ListPage s3ParseListPage(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    // With namespace processing off, a prefix that was never declared is not an error.
    reader.setNamespaceProcessing(false);
    S3ListPage page;
    QList<S3Item> folders;
    bool tokenSeen = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringView name = localNameOf(reader.name());
        if (name == u"Contents") {
            if (std::optional<S3Item> item = readContents(reader)) {
                page.items.append(std::move(*item));
            }
        } else if (name == u"CommonPrefixes") {
            // A Prefix outside CommonPrefixes matches no branch here, so it never turns into a
            // folder.
            if (const std::optional<QString> prefix = readFirstChild(reader, u"Prefix")) {
                S3Item folder;
                folder.key = decodedKey(*prefix);
                folder.name = s3KeyName(folder.key);
                folder.isFolder = true;
                folders.append(std::move(folder));
            }
        } else if (name == u"NextContinuationToken" && !tokenSeen) {
            // The first token element decides, even when it is blank; later ones are ignored.
            tokenSeen = true;
            const QString token =
                mkTrim(reader.readElementText(QXmlStreamReader::IncludeChildElements));
            if (!token.isEmpty()) {
                page.continuationToken = token;
            }
        }
    }
    // A body that was cut off also ends in a reader error, so half a listing is not taken for a
    // whole one.
    if (reader.hasError()) {
        throw S3ApiException(QStringLiteral("The S3 service returned invalid listing XML."),
                             QStringLiteral("invalid_xml"));
    }
    page.items.append(folders);
    return page;
}

std::optional<QString> s3FirstElementText(const QByteArray &body, const QString &localName)
{
    if (body.isEmpty()) {
        return std::nullopt;
    }
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    std::optional<QString> found;
    // The loop runs on after a match so that an error further down still turns the result into
    // none.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !found
            && localNameOf(reader.name()) == localName) {
            found = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    if (reader.hasError()) {
        return std::nullopt;
    }
    return found;
}
