#include "srs/cards/mk_srs_card_tag_metadata.h"

std::optional<QString> SrsCardTagMetadata::entry(const QString &key) const
{
    for (const auto &[entryKey, value] : entries) {
        if (entryKey == key) {
            return value;
        }
    }
    return std::nullopt;
}
