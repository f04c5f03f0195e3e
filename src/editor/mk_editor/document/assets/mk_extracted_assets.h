#pragma once

#include <QList>
#include <QString>

// A note's text split into its body and the assets of its embedded-media block (id and data
// URI, in the order of the block's lines; a repeated id keeps its first place and its last URI).
struct MkExtractedAssets
{
    QString body;
    QList<std::pair<QString, QString>> assets;

    // Stores an entry, replacing the data URI of an id seen before.
    void setAsset(const QString &id, const QString &dataUri);
};
