#pragma once

#include "cloud/runtime/worker/mk_cloud_runtime_worker_test_support.h"

#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "srs/scheduling/mk_review_engine.h"

#include <QDir>
#include <QTest>

// A worker over one cloud holding files, with cached working copies as file acquisition leaves
// them, and the commands that queue saves.
class MkCloudRuntimeWorkerSyncTestBase : public MkCloudRuntimeWorkerTestBase
{
protected:
    using Probe = MkCloudRuntimeWorkerProbe;

    MkCloudOperationStore &store() { return *Probe::state(*m_core).store; }

    // A file in the cloud and its cached copy, as acquiring it leaves them.
    MkCloudProviderItem cloudFile(const QString &name, const QByteArray &bytes, bool cached = true)
    {
        const MkCloudProviderItem item = m_cloud->seedItem(
            {.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
             .name = name,
             .bytes = bytes});
        if (cached) {
            const QString cachePath = QDir(cacheDirectory())
                                          .filePath(Probe::cacheFileName(item.id, name,
                                                                         item.eTag.value_or(QString())));
            writeBytes(cachePath, bytes);
            store().saveSourceSnapshot({name, item.id, name, cachePath, item.eTag, false});
        }
        return item;
    }

    QString workingCopy(const QString &path) { return store().sourceSnapshot(path)->cachePath; }

    // A folder created offline whose creation waits in conflict, so that no pass takes it up.
    void queueFolderCreateInConflict(const QString &id, const QString &path)
    {
        MkCloudPendingItemOperation create;
        create.id = id;
        create.workspaceId = QStringLiteral("w1");
        create.kind = MkCloudItemMutationKind::createFolder;
        create.remotePath = path;
        create.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
        create.destinationName = path;
        create.createdAt = startTime();
        store().enqueueItemOperation(create);
        store().markItemOperationConflict(id, QStringLiteral("held"));
    }

    static QVariantList byteList(const QByteArray &bytes)
    {
        QVariantList list;
        for (const char byte : bytes) {
            list.append(qlonglong(quint8(byte)));
        }
        return list;
    }

    QVariantMap saveCommand(const MkCloudProviderItem &item, const QByteArray &bytes,
                            const QVariant &baseETag = QVariant()) const
    {
        QVariantMap command {{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                             {QStringLiteral("remotePath"), item.name},
                             {QStringLiteral("itemId"), item.id},
                             {QStringLiteral("itemName"), item.name},
                             {QStringLiteral("bytes"), byteList(bytes)}};
        if (baseETag.isValid()) {
            command.insert(QStringLiteral("baseETag"), baseETag);
        }
        return command;
    }

    // Enqueue, write the working copy, commit: the interface's two-step save. The operation id.
    QString save(const MkCloudProviderItem &item, const QByteArray &bytes)
    {
        const QVariantMap answer = ask(saveCommand(item, bytes));
        EXPECT_TRUE(answer.contains(QStringLiteral("operationId")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
        writeBytes(workingCopy(item.name), bytes);
        const QString id = answer.value(QStringLiteral("operationId")).toString();
        EXPECT_EQ(ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
                       {QStringLiteral("operationId"), id}}),
                  (QVariantMap {{QStringLiteral("ok"), true}}));
        return id;
    }

    // Runs the event loop and the manual timers until the outbox holds nothing unresolved
    // but conflicts, or the steps run out.
    void runUntilIdle(int steps = 400, std::chrono::milliseconds step = std::chrono::milliseconds(250))
    {
        for (int index = 0; index < steps; ++index) {
            settle();
            if (!Probe::isSynchronizing(*m_core) && !Probe::retryTimerArmed(*m_core)) {
                return;
            }
            QTest::qWait(2);
            m_timers.advance(step);
        }
    }

    std::optional<MkCloudOperationStatus> statusOf(const QString &id)
    {
        for (const MkCloudPendingContentMutation &operation : store().queuedMutations()) {
            if (mkCloudContentRow(operation).id == id) {
                return mkCloudContentRow(operation).status;
            }
        }
        return std::nullopt;
    }

    // Queues a rating of the first card of "cards.md" (cached with `note`) while no pass can
    // run, so that `changeCloud` may change the cloud first; the pass runs once the network
    // returns. The working copy as the rating left it is in m_ratedNote.
    void rateWhileOffline(const QByteArray &note, const std::function<void()> &changeCloud)
    {
        Probe::setNetworkAvailable(*m_core, false);
        const SrsCard card =
            CardParser::parseMarkdown(QString::fromUtf8(note), QStringLiteral("cards.md")).first();
        const SrsCard rated = card.copyWith(
            std::nullopt,
            ReviewEngine::builtIn().rate(card.schedule(), SrsRating::good, startTime()).schedule);
        const QVariantMap answer = ask(
            {{QStringLiteral("type"), QStringLiteral("enqueueCardRating")},
             {QStringLiteral("snapshot"), store().sourceSnapshot(QStringLiteral("cards.md"))->toMessage()},
             {QStringLiteral("expected"), mkSrsCardToMessage(card)},
             {QStringLiteral("updated"), mkSrsCardToMessage(rated)},
             {QStringLiteral("reviewedAt"), mkCloudUtcText(startTime())},
             {QStringLiteral("rating"), mkCloudRatingToMessage(SrsRating::good)}});
        ASSERT_TRUE(answer.contains(QStringLiteral("operationId")))
            << answer.value(QStringLiteral("error")).toString().toStdString();
        m_ratedNote = readBytes(workingCopy(QStringLiteral("cards.md")));
        changeCloud();
        Probe::setNetworkAvailable(*m_core, true);
        runUntilIdle();
    }

    static SrsReviewEvent reviewEvent(const QString &id, const MkDateTime &at)
    {
        return SrsReviewEvent(id, QStringLiteral("cards.md"), at, at.addSeconds(86'400), 0,
                              QStringLiteral("1.3"), {3.0, 0.0, 3.0});
    }

    QByteArray m_ratedNote;
};
