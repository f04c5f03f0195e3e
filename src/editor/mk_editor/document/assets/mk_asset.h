#pragma once

#include "editor/mk_editor/document/assets/mk_data_uri.h"

#include <optional>

// One embedded medium of a note: its id and its data URI as stored. The URI is parsed and its
// bytes decoded on first use and then kept, so large media are not decoded again.
class MkAsset
{
public:
    MkAsset(QString id, QString dataUri);

    const QString &id() const { return m_id; }
    const QString &dataUri() const { return m_dataUri; }

    // These fail with the parser's format error when the data URI is malformed.
    const MkDataUri &uriData() const;
    const QByteArray &bytes() const;
    QString mimeType() const;

private:
    QString m_id;
    QString m_dataUri;
    mutable std::optional<MkDataUri> m_uriData;
    mutable std::optional<QByteArray> m_bytes;
};
