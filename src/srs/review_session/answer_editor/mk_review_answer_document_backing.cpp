/*
 * Keeps a whole note in memory and accepts a new text only when the change lies inside the card's
 * slice. A write passes checks for closing, write permission, revision and unchanged surroundings,
 * then goes to the save callback; a matching answer updates text, range and version together.
 * Reads, conflicts and successful writes return the current snapshot, and a writer must send back
 * the revision it was last given.
 */
#include "srs/review_session/answer_editor/mk_review_answer_document_backing.h"

#include "foundation/mk_exceptions.h"

#include <QFileInfo>

#include <atomic>

namespace {

// Identities never repeat within a process, so two answer editors never share a document.
std::atomic<quint64> g_nextIdentity{0};

} // namespace

ReviewAnswerDocumentBacking::ReviewAnswerDocumentBacking(QString filePath, QString hostSource,
                                                         CardReviewSourceRange range,
                                                         bool writable, SaveSource onSaveSource)
    : m_identity(QStringLiteral("review-answer:") + QString::number(g_nextIdentity.fetch_add(1))),
      m_filePath(std::move(filePath)), m_hostSource(std::move(hostSource)), m_range(range),
      m_writable(writable), m_onSaveSource(std::move(onSaveSource))
{
    closeChangeSignals();
}

QString ReviewAnswerDocumentBacking::displayName() const
{
    return QFileInfo(m_filePath).fileName();
}

MkDocumentBackingSnapshot ReviewAnswerDocumentBacking::snapshot() const
{
    return MkDocumentBackingSnapshot(m_hostSource, QString::number(m_version));
}

QCoro::Task<MkDocumentBackingReadResult> ReviewAnswerDocumentBacking::read()
{
    if (m_closed) {
        co_return MkDocumentBackingReadResult::unavailable();
    }
    co_return MkDocumentBackingReadResult::available(snapshot());
}

QCoro::Task<MkDocumentBackingWriteResult>
ReviewAnswerDocumentBacking::writeIfCurrent(QString expectedRevision, QString text)
{
    if (m_closed) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::unavailable, {}};
    }
    if (!m_writable) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::readOnly, {}};
    }
    // Revisions are compared as text because snapshot() hands the version out that way. The
    // conflict result carries the current snapshot, so the caller has the newer text without
    // another read.
    if (expectedRevision != QString::number(m_version)) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::conflict, snapshot()};
    }
    const QStringView head = prefix();
    const QStringView tail = rawSuffix();
    // The length test must come first, as prefix and suffix could otherwise match on shared
    // characters. With prefix "ab" and suffix "bc", the text "abc" starts and ends correctly but
    // is shorter than 4, and the length taken for the replacement would be -1.
    if (text.size() < head.size() + tail.size() || !text.startsWith(head)
        || !QStringView(text).sliced(text.size() - tail.size()).startsWith(tail)) {
        throw MkStateException(
            QStringLiteral("The review editor changed content outside its range."));
    }
    // What lies between the two is the new slice: a text of 40 with a prefix of 10 and a suffix of
    // 5 gives 25 characters from position 10.
    const QString replacement = text.mid(head.size(), text.size() - head.size() - tail.size());
    // Nothing here changes until the session's answer is checked, so a failure leaves the
    // backing as it was. The text is handed on whole: a huge note is then not joined again, and
    // the check of the answer below finds the same buffer.
    const SrsCardSourceEdit edit{replacement, m_hostSource, m_range, text};
    const SrsCardSourceEditResult result = co_await m_onSaveSource(edit);
    if (result.edit.replacement != replacement || result.text != text) {
        throw MkStateException(QStringLiteral("The review backing did not accept the exact source."));
    }
    m_lastSaveResult = result;
    // This replaces the text that `head` and `tail` view, so neither may be used from here on.
    m_hostSource = result.text;
    const qsizetype start = m_range.questionStart;
    // The slice's start stays put because the prefix is unchanged. An answer without a range
    // collapses the question's end and the answer's start onto it.
    m_range.questionEnd = result.range ? result.range->questionEnd : start;
    m_range.answerStart = result.range ? result.range->answerStart : start;
    // Taken from the replacement's length, so that rawSuffix() again begins right after the slice:
    // a start of 10 and 25 characters give 35.
    m_range.answerEnd = start + replacement.size();
    ++m_version;
    co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::saved, snapshot()};
}

QCoro::Task<void> ReviewAnswerDocumentBacking::startWatching()
{
    co_return;
}

QCoro::Task<void> ReviewAnswerDocumentBacking::close()
{
    // Nothing sets this back, so from here canWrite() is false and reads and writes report
    // unavailable.
    m_closed = true;
    co_return;
}

void ReviewAnswerDocumentBacking::replaceHostSource(CardReviewSourceRange range, QString text)
{
    m_hostSource = std::move(text);
    m_range = range;
    // The last save result describes a text no longer held. The new version turns a write based on
    // that text into a conflict instead of letting it overwrite the replacement.
    m_lastSaveResult.reset();
    ++m_version;
}
