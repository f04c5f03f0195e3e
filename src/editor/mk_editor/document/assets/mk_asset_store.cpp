/*
 * Keeps a note's assets in a hash for lookup and their ids in a list for order. Additions and
 * replacements go through store and removals through setDataUri, which keep the two in step. The
 * assets are const and shared: a replacement stores a new object, and whoever holds the old one
 * keeps it unchanged.
 */
#include "editor/mk_editor/document/assets/mk_asset_store.h"

QString MkAssetStore::assetIdFor(const QByteArray &bytes, const QString &mimeType)
{
    quint32 hash = 0x811c9dc5u;
    for (const char byte : bytes) {
        // The cast prevents sign extension: where char is signed, the byte 0xFF would otherwise
        // flip all 32 bits instead of the low 8. The product wraps modulo 2^32, as the hash
        // requires.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    const QString digits = QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
    const QString type = mimeType.toLower();
    for (const char *kind : {"image", "audio", "video"}) {
        // "image/png" gives "image:" and the digits, "application/pdf" the digits alone.
        if (type.startsWith(QLatin1String(kind) + QLatin1Char('/'))) {
            return QLatin1String(kind) + QLatin1Char(':') + digits;
        }
    }
    return digits;
}

QString MkAssetStore::add(const QByteArray &bytes, const QString &mimeType)
{
    const QString id = assetIdFor(bytes, mimeType);
    // The id depends on the bytes and the kind, not the subtype, so bytes first added as
    // "image/png" keep that type when added again as "image/webp".
    if (!contains(id)) {
        store(id, QStringLiteral("data:") + mimeType + QStringLiteral(";base64,")
                      + QString::fromLatin1(bytes.toBase64()));
    }
    return id;
}

void MkAssetStore::put(const QString &id, const QByteArray &bytes)
{
    store(id, QStringLiteral("data:") + kScratchMimeType + QStringLiteral(";base64,")
                  + QString::fromLatin1(bytes.toBase64()));
}

void MkAssetStore::setDataUri(const QString &id, const std::optional<QString> &dataUri)
{
    if (dataUri) {
        store(id, *dataUri);
        return;
    }
    if (m_assets.remove(id) > 0) {
        m_order.removeOne(id);
    }
}

void MkAssetStore::addDataUri(const QString &id, const QString &dataUri)
{
    if (!contains(id)) {
        store(id, dataUri);
    }
}

std::shared_ptr<const MkAsset> MkAssetStore::resolveSource(const QString &source) const
{
    if (!source.startsWith(QLatin1String("mk:"))) {
        return nullptr;
    }
    // Skips "mk:" and looks up the rest as it stands, including any "#" or "?" suffix.
    return m_assets.value(source.mid(3));
}

QList<std::shared_ptr<const MkAsset>> MkAssetStore::assetsForIds(const QList<QString> &ids) const
{
    QList<std::shared_ptr<const MkAsset>> result;
    for (const QString &id : ids) {
        if (auto found = m_assets.value(id)) {
            result.append(std::move(found));
        }
    }
    return result;
}

void MkAssetStore::store(const QString &id, const QString &dataUri)
{
    // A replaced asset keeps its place in the order.
    if (!m_assets.contains(id)) {
        m_order.append(id);
    }
    m_assets.insert(id, std::make_shared<const MkAsset>(id, dataUri));
}
