#pragma once

#include "foundation/mk_time.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QString>

#include <optional>

// One flashcard found in a note: its id and schedule as the link writes them, where it sits
// (the note's path and the card line's index among the lines of the note body) and what the
// review shows: a one-line question, the answer's Markdown and the nearest heading.
class SrsCard
{
public:
    SrsCard() = default;
    SrsCard(std::optional<QString> id, QString filePath, QString front, QString back,
            qsizetype lineIndex, std::optional<QString> heading, int questionLineCount,
            bool hasQuestionMedia, bool hideAnswerTables, ReviewSchedule schedule)
        : m_id(std::move(id)), m_filePath(std::move(filePath)), m_front(std::move(front)),
          m_back(std::move(back)), m_lineIndex(lineIndex), m_heading(std::move(heading)),
          m_questionLineCount(questionLineCount), m_hasQuestionMedia(hasQuestionMedia),
          m_hideAnswerTables(hideAnswerTables), m_schedule(std::move(schedule))
    {
    }

    const std::optional<QString> &id() const { return m_id; }
    const QString &filePath() const { return m_filePath; }
    const QString &front() const { return m_front; }
    const QString &back() const { return m_back; }
    qsizetype lineIndex() const { return m_lineIndex; }
    const std::optional<QString> &heading() const { return m_heading; }
    int questionLineCount() const { return m_questionLineCount; }
    bool hasQuestionMedia() const { return m_hasQuestionMedia; }
    bool hideAnswerTables() const { return m_hideAnswerTables; }
    const ReviewSchedule &schedule() const { return m_schedule; }

    bool isNew() const { return !m_schedule.due(); }
    // New, or due on a local calendar day that is not after the local day of `now`: a card due
    // later today is already due.
    bool isDueAt(const MkDateTime &now) const;
    bool isDue() const { return isDueAt(MkClock::system().now()); }

    // Given values replace the old ones; an id cannot be cleared this way.
    // The same card, filed under another path.
    SrsCard withFilePath(QString filePath) const
    {
        SrsCard copy = *this;
        copy.m_filePath = std::move(filePath);
        return copy;
    }
    SrsCard copyWith(std::optional<QString> id = std::nullopt,
                     std::optional<ReviewSchedule> schedule = std::nullopt,
                     std::optional<qsizetype> lineIndex = std::nullopt) const;

    bool operator==(const SrsCard &) const = default;

private:
    std::optional<QString> m_id;
    QString m_filePath;
    QString m_front;
    QString m_back;
    qsizetype m_lineIndex = 0;
    std::optional<QString> m_heading;
    int m_questionLineCount = 0;
    bool m_hasQuestionMedia = false;
    bool m_hideAnswerTables = false;
    ReviewSchedule m_schedule;
};
