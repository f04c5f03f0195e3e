#pragma once

#include "editor/mk_editor/document/assets/mk_asset.h"

#include <QHash>
#include <QList>

#include <memory>

// A document's embedded media by asset id, in the order in which ids were first stored. Text
// refers to an asset as "mk:" followed by its id.
class MkAssetStore
{
public:
    static inline const QString kScratchMimeType =
        QStringLiteral("application/vnd.mnemark.scratch+json");

    // The id that `add` gives these bytes: a kind prefix from the MIME type ("image:", "audio:",
    // "video:" or none) and the FNV-1a-32 hash of the bytes in eight hexadecimal digits.
    static QString assetIdFor(const QByteArray &bytes, const QString &mimeType);

    // Stores the bytes as a Base64 data URI unless the id is already held; gives the id.
    QString add(const QByteArray &bytes, const QString &mimeType);
    // Stores scratch-board data under a chosen id, replacing what was there.
    void put(const QString &id, const QByteArray &bytes);
    // Stores (replacing) the data URI, or removes the asset when none is given.
    void setDataUri(const QString &id, const std::optional<QString> &dataUri);
    // Stores the data URI only when the id is not yet held (loading a parsed note).
    void addDataUri(const QString &id, const QString &dataUri);

    bool contains(const QString &id) const { return m_assets.contains(id); }
    std::shared_ptr<const MkAsset> asset(const QString &id) const { return m_assets.value(id); }
    // The asset that an "mk:<id>" source names; none for other sources and unknown ids.
    std::shared_ptr<const MkAsset> resolveSource(const QString &source) const;
    // The held assets of `ids`, in that order.
    QList<std::shared_ptr<const MkAsset>> assetsForIds(const QList<QString> &ids) const;
    const QList<QString> &ids() const { return m_order; }
    qsizetype size() const { return m_order.size(); }

private:
    void store(const QString &id, const QString &dataUri);

    QList<QString> m_order;
    QHash<QString, std::shared_ptr<const MkAsset>> m_assets;
};
