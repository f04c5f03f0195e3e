#pragma once

#include "foundation/mk_time.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class ReviewSchedule;

// The fields of a card link's payload: the card's id and its schedule as the link writes them,
// with every key/value pair as read, in order. Any id text is kept here; validity is judged where
// ids are used.
struct SrsCardTagMetadata
{
    // Key and value pairs in the order of each key's first appearance.
    using Entries = QList<std::pair<QString, QString>>;

    std::optional<QString> id;
    std::optional<QString> model;
    std::optional<MkDateTime> due;
    std::optional<MkDateTime> at;
    std::optional<qint64> offset;
    // Absent rather than empty.
    std::optional<QList<double>> state;
    bool hideAnswerTables = false;
    Entries entries;

    // The schedule's fields, with no id, tables shown and no other entries.
    static SrsCardTagMetadata fromSchedule(const ReviewSchedule &schedule);

    // The value read for a key, if the payload had it.
    std::optional<QString> entry(const QString &key) const;

    bool operator==(const SrsCardTagMetadata &) const = default;
};
