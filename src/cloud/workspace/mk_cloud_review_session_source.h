#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "srs/review_session/mk_review_session_source_adapter.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkCloudIndexController;
class MkCloudRuntimeClient;

// The review session's source while it runs over a cloud workspace: it makes each card's note
// available in the sync worker's cache, answers from the cached copy which version of a card is
// current, and hands ratings and edited notes to the worker's queue. It never writes to the
// provider; the worker uploads later. One per session; lives on the interface thread.
class MkCloudReviewSessionSource final
    : public ReviewSessionSourceAdapter,
      public std::enable_shared_from_this<MkCloudReviewSessionSource>
{
public:
    static inline const QString kLogArea = QStringLiteral("cloud review");
    static inline const QString kUnavailable =
        QStringLiteral("The cloud review source is unavailable.");

    // The source shares the runtime, which a new sync interval or a locked sign-in may replace
    // during a review; the index controller may go first.
    MkCloudReviewSessionSource(MkCloudIndexController &localIndexController,
                               std::shared_ptr<MkCloudRuntimeClient> runtime,
                               std::function<void(const QString &)> showMessage,
                               MkCloudWorkspaceConfig config);

    // Tells the worker the notes of the cards (in order of first appearance) and acquires them
    // all at once; completes when every acquisition has ended, whatever its outcome.
    QCoro::Task<void> prefetch(QList<SrsCard> cards);

    std::optional<SrsCard> currentCard(const SrsCard &card) override;
    QCoro::Task<bool> ensureSourceAvailable(SrsCard card) override;
    std::optional<QString> sourcePath(const SrsCard &card) const override;
    QCoro::Task<std::optional<SrsCard>> persistReview(SrsCard reviewed, SrsCard source,
                                                      SrsReviewEvent event,
                                                      QString sessionKey) override;
    QCoro::Task<void> persistSourceDocument(SrsCard card, QString previousSource,
                                            QString newSource) override;

private:
    // What the session reads of one note: the worker's cached copy and the cards parsed from it.
    struct CloudReviewSourceSnapshot
    {
        MkCloudSourceSnapshot snapshot;
        QList<SrsCard> cards;
    };

    static QCoro::Task<void> runAcquisition(std::shared_ptr<MkCloudReviewSessionSource> self,
                                            SrsCard card, std::shared_ptr<QPromise<bool>> promise);
    QCoro::Task<bool> acquireSource(SrsCard card);
    // The snapshot of the card's note while its cache file exists, acquiring the note when not.
    QCoro::Task<CloudReviewSourceSnapshot> requireSnapshot(SrsCard card);
    bool hasCachedSnapshot(const QString &path) const;
    QString logDetails(const QString &path) const;
    void show(const QString &message) const;
    // Same id when `card` has one, else same line and front.
    static bool matches(const SrsCard &candidate, const SrsCard &card);

    QPointer<MkCloudIndexController> m_localIndexController;
    std::shared_ptr<MkCloudRuntimeClient> m_runtime;
    std::function<void(const QString &)> m_showMessage;
    MkCloudWorkspaceConfig m_config;
    QHash<QString, CloudReviewSourceSnapshot> m_snapshots;
    QHash<QString, QFuture<bool>> m_acquisitions;
};
