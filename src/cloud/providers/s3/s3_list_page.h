#pragma once

#include "cloud/providers/s3/s3_item.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One ListObjectsV2 reply: its objects, then its common prefixes as folders, and the token of the
// next page.
struct S3ListPage
{
    QList<S3Item> items {};
    std::optional<QString> continuationToken {};
};

// Reads a listing reply by local element names (any namespace prefix ignored). Keys are
// percent-decoded as UTF-8 with "+" kept. S3ApiException "The S3 service returned invalid
// listing XML." ("invalid_xml") for text that is not well-formed.
S3ListPage s3ParseListPage(const QByteArray &body);

// The text of the first element of that local name in document order, all text inside it;
// none for an empty body, a document that is not well-formed, or no such element.
std::optional<QString> s3FirstElementText(const QByteArray &body, const QString &localName);

// The text after the last "/" of a key without one trailing "/".
QString s3KeyName(const QString &key);
