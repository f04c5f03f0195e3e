#pragma once

#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "srs/cards/mk_card_review_source_edit.h"

#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <algorithm>
#include <functional>
#include <optional>

// The in-memory document under a review card's answer editor. It holds the whole note but lets
// the pane change only the card's slice: every accepted write becomes an SrsCardSourceEdit that
// the review session writes into the note. A version counter is the snapshot's revision, so a
// text taken before a write or a host replacement is refused as a conflict.
//
// `range.answerEnd` is the end of the editable slice: the end of the answer, or of the question
// for the question preview.
class ReviewAnswerDocumentBacking : public MkOpenDocumentBacking
{
    Q_OBJECT

public:
    using SaveSource = std::function<QCoro::Task<SrsCardSourceEditResult>(SrsCardSourceEdit edit)>;

    ReviewAnswerDocumentBacking(QString filePath, QString hostSource, CardReviewSourceRange range,
                                bool writable, SaveSource onSaveSource);

    // ---- the backing interface ----
    QString identity() const override { return m_identity; }
    // The note's file name: the backing has no file of its own.
    QString displayName() const override;
    bool canWrite() const override { return m_writable && !m_closed; }
    QCoro::Task<MkDocumentBackingReadResult> read() override;
    QCoro::Task<MkDocumentBackingWriteResult> writeIfCurrent(QString expectedRevision,
                                                             QString text) override;
    // Nothing outside changes this document, so there is nothing to watch.
    QCoro::Task<void> startWatching() override;
    QCoro::Task<void> close() override;

    // ---- what the answer editor reads ----
    const QString &filePath() const { return m_filePath; }
    const QString &hostSource() const { return m_hostSource; }
    const CardReviewSourceRange &range() const { return m_range; }
    int version() const { return m_version; }
    bool isClosed() const { return m_closed; }
    const std::optional<SrsCardSourceEditResult> &lastSaveResult() const { return m_lastSaveResult; }
    MkDocumentBackingSnapshot snapshot() const;
    // Views into the host source: a huge note is not copied to check a save against it.
    QStringView prefix() const
    {
        return QStringView(m_hostSource)
            .first(std::clamp(m_range.questionStart, qsizetype(0), m_hostSource.size()));
    }
    QStringView rawSuffix() const
    {
        return QStringView(m_hostSource)
            .sliced(std::clamp(m_range.answerEnd, qsizetype(0), m_hostSource.size()));
    }
    // The note as saved elsewhere, with the card's slice in `range`; the next read delivers it
    // under a new revision.
    void replaceHostSource(CardReviewSourceRange range, QString text);

private:
    QString m_identity;
    QString m_filePath;
    QString m_hostSource;
    CardReviewSourceRange m_range;
    bool m_writable;
    SaveSource m_onSaveSource;
    int m_version = 0;
    bool m_closed = false;
    std::optional<SrsCardSourceEditResult> m_lastSaveResult;
};
