/*
 * Parses and decodes an asset's data URI on demand; the MIME type needs only the parsed header,
 * not the decoded bytes.
 */
#include "editor/mk_editor/document/assets/mk_asset.h"

MkAsset::MkAsset(QString id, QString dataUri) : m_id(std::move(id)), m_dataUri(std::move(dataUri))
{
}

const MkDataUri &MkAsset::uriData() const
{
    if (!m_uriData) {
        // When parsing throws, the cache stays empty, so a later call fails again.
        m_uriData = MkDataUri::parse(m_dataUri);
    }
    return *m_uriData;
}

const QByteArray &MkAsset::bytes() const
{
    if (!m_bytes) {
        m_bytes = uriData().decodeBytes();
    }
    return *m_bytes;
}

QString MkAsset::mimeType() const
{
    return uriData().mimeType();
}
