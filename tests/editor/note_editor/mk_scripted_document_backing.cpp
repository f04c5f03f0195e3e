/*
 * Plays a document store in memory for tests: reads return the stored result, and writes replace
 * it when the expected revision matches. Either can be made to wait on a promise until the test
 * releases it, and a write can also be told to throw or to return a fixed result. Those scripted
 * outcomes are checked after the wait and before the revision, so they win over the normal
 * comparison.
 */
#include "editor/note_editor/mk_scripted_document_backing.h"

#include "foundation/mk_exceptions.h"

#include <QCoroFuture>

MkScriptedDocumentBacking::MkScriptedDocumentBacking(QString name, QString stored)
    : m_name(std::move(name)),
      m_stored(MkDocumentBackingReadResult::available(MkDocumentBackingSnapshot::ofText(stored)))
{
}

void MkScriptedDocumentBacking::store(const QString &text)
{
    m_stored = MkDocumentBackingReadResult::available(MkDocumentBackingSnapshot::ofText(text));
}

QFuture<void> MkScriptedDocumentBacking::hold(std::vector<std::shared_ptr<QPromise<void>>> &held)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The list keeps the promise alive while the coroutine waits on its future; destroying it
    // unfinished would cancel that future.
    held.push_back(promise);
    return promise->future();
}

void MkScriptedDocumentBacking::release(std::vector<std::shared_ptr<QPromise<void>>> &held)
{
    // The list is emptied before any promise finishes, so a call that begins to wait meanwhile
    // joins the new list and stays held until the next release.
    const auto waiting = std::exchange(held, {});
    for (const auto &promise : waiting) {
        promise->finish();
    }
}

void MkScriptedDocumentBacking::releaseReads()
{
    release(m_heldReads);
}

void MkScriptedDocumentBacking::releaseWrites()
{
    release(m_heldWrites);
}

QCoro::Task<MkDocumentBackingReadResult> MkScriptedDocumentBacking::read()
{
    ++m_readCount;
    if (m_holdReads) {
        // The stored result is copied after this wait, so a text stored while the read is held is
        // the one it returns.
        QFuture<void> released = hold(m_heldReads);
        co_await released;
    }
    // QCoro's return_value moves from a non-const lvalue, so hand it a copy.
    MkDocumentBackingReadResult stored = m_stored;
    co_return stored;
}

QCoro::Task<MkDocumentBackingWriteResult>
MkScriptedDocumentBacking::writeIfCurrent(QString expectedRevision, QString text)
{
    // Counted before the wait, so held and failing writes are included.
    ++m_writeCount;
    m_lastExpectedRevision = expectedRevision;
    if (m_holdWrites) {
        QFuture<void> released = hold(m_heldWrites);
        co_await released;
    }
    // The flag is cleared as it is tested, so one write fails and the next runs normally. A fixed
    // result set beforehand stays in place for that next write.
    if (std::exchange(m_failNextWrite, false)) {
        throw MkFileSystemException(QStringLiteral("Scripted write failure"), m_name);
    }
    if (m_nextWriteResult) {
        // Returned as given, with no revision check and nothing stored, even when its status is
        // saved.
        MkDocumentBackingWriteResult result = *m_nextWriteResult;
        m_nextWriteResult.reset();
        co_return result;
    }
    MkDocumentBackingWriteResult result;
    if (m_stored.status == MkDocumentBackingReadStatus::missing) {
        result.status = MkDocumentBackingWriteStatus::missing;
    } else if (!m_stored.snapshot) {
        result.status = MkDocumentBackingWriteStatus::unavailable;
    } else if (m_stored.snapshot->revision() != expectedRevision) {
        result.status = MkDocumentBackingWriteStatus::conflict;
        // The caller gets the version that won, and the stored text stays as it was.
        result.snapshot = m_stored.snapshot;
    } else {
        store(text);
        result.status = MkDocumentBackingWriteStatus::saved;
        result.snapshot = m_stored.snapshot;
    }
    co_return result;
}

QCoro::Task<void> MkScriptedDocumentBacking::startWatching()
{
    ++m_startWatchingCount;
    if (m_failStartWatching) {
        throw MkStateException(QStringLiteral("Scripted watch failure"));
    }
    co_return;
}

QCoro::Task<void> MkScriptedDocumentBacking::close()
{
    ++m_closeCount;
    closeChangeSignals();
    co_return;
}
