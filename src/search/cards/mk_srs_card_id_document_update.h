#pragma once

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"

#include <QList>
#include <QString>
#include <QStringList>

// The outcome of the planned id rewrites for one file.
enum class SrsCardIdDocumentUpdateStatus
{
    // Every planned change of the file was written.
    applied,
    // The file exists, but its lines no longer held the planned cards or it was not UTF-8.
    conflict,
    // The file does not exist (or its stored path does not lead to a file in the workspace).
    missing,
    // Handed to a cloud workspace's background save.
    queued,
};

QString toCode(SrsCardIdDocumentUpdateStatus status);
SrsCardIdDocumentUpdateStatus fromCode(const QString &code,
                                       SrsCardIdDocumentUpdateStatus fallback);

struct SrsCardIdDocumentUpdateResult
{
    QString path;
    SrsCardIdDocumentUpdateStatus status = SrsCardIdDocumentUpdateStatus::applied;

    bool operator==(const SrsCardIdDocumentUpdateResult &) const = default;
};

// Whether ids stay duplicated or a planned file was not written; applied and queued count as
// done. Shared by the claim's and the resolution's results.
bool srsCardIdUpdateHasUnresolvedChanges(const MkOrderedIdSet &unresolvedIds,
                                         const QList<SrsCardIdDocumentUpdateResult> &documents);

// The outcome of a claim. The empty result (no ids, no documents) stands for "nothing to claim".
class SrsCardEditIdResult
{
public:
    SrsCardEditIdResult() = default;
    SrsCardEditIdResult(MkOrderedIdSet unresolvedIds,
                        QList<SrsCardIdDocumentUpdateResult> documents)
        : m_unresolvedIds(std::move(unresolvedIds)), m_documents(std::move(documents))
    {
    }

    const MkOrderedIdSet &unresolvedIds() const { return m_unresolvedIds; }
    // One per planned file, in the plan's order.
    const QList<SrsCardIdDocumentUpdateResult> &documents() const { return m_documents; }
    bool hasUnresolvedChanges() const
    {
        return srsCardIdUpdateHasUnresolvedChanges(m_unresolvedIds, m_documents);
    }

private:
    MkOrderedIdSet m_unresolvedIds;
    QList<SrsCardIdDocumentUpdateResult> m_documents;
};

// The outcome of a collision resolution; the empty result has both counts 0 and nothing else.
class SrsCardIdResolutionResult
{
public:
    SrsCardIdResolutionResult() = default;
    SrsCardIdResolutionResult(int resolvedIdCount, int appliedIdCount, QStringList changedPaths,
                              MkOrderedIdSet unresolvedIds,
                              QList<SrsCardIdDocumentUpdateResult> documents)
        : m_resolvedIdCount(resolvedIdCount), m_appliedIdCount(appliedIdCount),
          m_changedPaths(std::move(changedPaths)), m_unresolvedIds(std::move(unresolvedIds)),
          m_documents(std::move(documents))
    {
    }

    // Ids all of whose planned child ids were written.
    int resolvedIdCount() const { return m_resolvedIdCount; }
    // Child ids written into notes.
    int appliedIdCount() const { return m_appliedIdCount; }
    // Workspace-relative paths of the rewritten notes, in processing order.
    const QStringList &changedPaths() const { return m_changedPaths; }
    const MkOrderedIdSet &unresolvedIds() const { return m_unresolvedIds; }
    const QList<SrsCardIdDocumentUpdateResult> &documents() const { return m_documents; }
    bool hasUnresolvedChanges() const
    {
        return srsCardIdUpdateHasUnresolvedChanges(m_unresolvedIds, m_documents);
    }

private:
    int m_resolvedIdCount = 0;
    int m_appliedIdCount = 0;
    QStringList m_changedPaths;
    MkOrderedIdSet m_unresolvedIds;
    QList<SrsCardIdDocumentUpdateResult> m_documents;
};
