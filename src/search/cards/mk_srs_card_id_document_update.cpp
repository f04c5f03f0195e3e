/*
 * Converts document statuses to text codes and back through one shared table, and decides whether
 * an id update left anything open.
 */
#include "search/cards/mk_srs_card_id_document_update.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Both directions read this table, so each status needs an entry and each code must be unique. A
// new status also means raising the array size.
constexpr std::array<std::pair<SrsCardIdDocumentUpdateStatus, const char *>, 4> kCardIdDocumentStatusCodes{{
    {SrsCardIdDocumentUpdateStatus::applied, "applied"},
    {SrsCardIdDocumentUpdateStatus::conflict, "conflict"},
    {SrsCardIdDocumentUpdateStatus::missing, "missing"},
    {SrsCardIdDocumentUpdateStatus::queued, "queued"},
}};

} // namespace

QString toCode(SrsCardIdDocumentUpdateStatus status)
{
    for (const auto &[value, code] : kCardIdDocumentStatusCodes) {
        if (value == status) {
            return QString::fromLatin1(code);
        }
    }
    // Reached only by a status without a table entry.
    return QString();
}

// The comparison is exact and case-sensitive: "applied" is found, while "Applied" or an empty
// string gives the fallback.
SrsCardIdDocumentUpdateStatus fromCode(const QString &code,
                                       SrsCardIdDocumentUpdateStatus fallback)
{
    for (const auto &[value, text] : kCardIdDocumentStatusCodes) {
        if (code == QLatin1String(text)) {
            return value;
        }
    }
    return fallback;
}

bool srsCardIdUpdateHasUnresolvedChanges(const MkOrderedIdSet &unresolvedIds,
                                         const QList<SrsCardIdDocumentUpdateResult> &documents)
{
    // One missing file among queued ones is enough for true; two empty lists give false.
    return !unresolvedIds.isEmpty()
           || std::any_of(documents.cbegin(), documents.cend(),
                          [](const SrsCardIdDocumentUpdateResult &document) {
                              return document.status == SrsCardIdDocumentUpdateStatus::conflict
                                     || document.status == SrsCardIdDocumentUpdateStatus::missing;
                          });
}
