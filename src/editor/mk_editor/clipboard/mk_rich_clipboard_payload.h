#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class MkAssetStore;

// What a copy puts on the clipboard beside the plain text: the selection's Markdown and the data
// URIs of the embedded media it references, so a paste in another note or process brings the
// media along. Encoded as UTF-8 JSON {"version": 1, "markdown": ..., "assets": {id: data URI}}.
class MkRichClipboardPayload
{
public:
    // Asset id and data URI, in the order of first reference.
    using Assets = QList<std::pair<QString, QString>>;

    MkRichClipboardPayload(QString markdown, Assets assets);

    // The payload of `markdown` with the data URIs that the store holds for the ids it
    // references; ids the store lacks are left out.
    static MkRichClipboardPayload fromSelection(const MkAssetStore &store, const QString &markdown);
    // The ids referenced as "mk:<id>" in a Markdown text, without repeats, in the order of their
    // first reference; empty ids are skipped.
    static QList<QString> referencedAssetIds(const QString &markdown);

    QByteArray encode() const;
    // None for anything that is not a well-formed payload of version 1.
    static std::optional<MkRichClipboardPayload> decode(const QByteArray &bytes);

    // The Markdown with each reference whose id is a key of the map renamed to its value; the
    // reference's "#" or "?" suffix stays.
    QString remapAssetIds(const QHash<QString, QString> &newIdsByOldId) const;

    const QString &markdown() const { return m_markdown; }
    const Assets &assets() const { return m_assets; }
    std::optional<QString> dataUri(const QString &id) const;

private:
    QString m_markdown;
    Assets m_assets;
};
