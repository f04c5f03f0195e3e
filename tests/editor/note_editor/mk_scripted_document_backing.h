#pragma once

#include "editor/note_editor/backing/mk_open_document_backing.h"

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A backing whose stored version the test sets and whose reads and writes it can count, hold
// and script.
class MkScriptedDocumentBacking : public MkOpenDocumentBacking
{
    Q_OBJECT

public:
    explicit MkScriptedDocumentBacking(QString name = QStringLiteral("scripted.md"),
                                       QString stored = QString());

    void store(const QString &text);
    void storeResult(MkDocumentBackingReadResult result) { m_stored = std::move(result); }
    // Raises one change signal, delivered from the event loop.
    void signalChange() { raiseChangeSignal(); }

    // While held, reads (or writes) wait until released; each release lets every waiting one go.
    void holdReads(bool hold) { m_holdReads = hold; }
    void releaseReads();
    void holdWrites(bool hold) { m_holdWrites = hold; }
    void releaseWrites();
    int waitingReads() const { return static_cast<int>(m_heldReads.size()); }

    // The next write yields this result, or raises when it is given as an error.
    void setNextWriteResult(MkDocumentBackingWriteResult result) { m_nextWriteResult = result; }
    void failNextWrite() { m_failNextWrite = true; }
    void failStartWatching() { m_failStartWatching = true; }
    void setCanWrite(bool canWrite) { m_canWrite = canWrite; }

    int readCount() const { return m_readCount; }
    int writeCount() const { return m_writeCount; }
    int closeCount() const { return m_closeCount; }
    int startWatchingCount() const { return m_startWatchingCount; }
    const QString &lastExpectedRevision() const { return m_lastExpectedRevision; }
    bool isClosed() const { return m_closeCount > 0; }

    QString identity() const override { return QStringLiteral("scripted:") + m_name; }
    QString displayName() const override { return m_name; }
    bool canWrite() const override { return m_canWrite; }
    QCoro::Task<MkDocumentBackingReadResult> read() override;
    QCoro::Task<MkDocumentBackingWriteResult> writeIfCurrent(QString expectedRevision,
                                                             QString text) override;
    QCoro::Task<void> startWatching() override;
    QCoro::Task<void> close() override;

private:
    static QFuture<void> hold(std::vector<std::shared_ptr<QPromise<void>>> &held);
    static void release(std::vector<std::shared_ptr<QPromise<void>>> &held);

    QString m_name;
    MkDocumentBackingReadResult m_stored;
    bool m_holdReads = false;
    bool m_holdWrites = false;
    std::vector<std::shared_ptr<QPromise<void>>> m_heldReads;
    std::vector<std::shared_ptr<QPromise<void>>> m_heldWrites;
    std::optional<MkDocumentBackingWriteResult> m_nextWriteResult;
    bool m_failNextWrite = false;
    bool m_failStartWatching = false;
    bool m_canWrite = true;
    int m_readCount = 0;
    int m_writeCount = 0;
    int m_closeCount = 0;
    int m_startWatchingCount = 0;
    QString m_lastExpectedRevision;
};
