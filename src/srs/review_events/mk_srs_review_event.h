#pragma once

#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QList>
#include <QString>

#include <optional>

// A field of a review event that construction refuses: the field's name and what is wrong.
class SrsReviewEventFieldException : public MkArgumentException
{
public:
    SrsReviewEventFieldException(QString field, QString detail);
    const QString &field() const { return m_field; }
    const QString &detail() const { return m_detail; }

private:
    QString m_field;
    QString m_detail;
};

// One rating of a card: which card (id) in which note (workspace-relative path), when, and what
// the rating produced. The review history of a workspace is made of these. Events have no
// equality of their own; MkReviewEventCodec::eventIdentity stands for it.
class SrsReviewEvent
{
public:
    // `at` and `due` are kept canonical (UTC, whole milliseconds). Raises
    // SrsReviewEventFieldException for an empty id, path or model, a state that is empty or not
    // finite, and a state whose first value is no rating code. The path is kept as given.
    SrsReviewEvent(QString id, QString path, const MkDateTime &at, const MkDateTime &due,
                   std::optional<qint64> offset, QString model, QList<double> state);

    const QString &id() const { return m_id; }
    const QString &path() const { return m_path; }
    const MkDateTime &at() const { return m_at; }
    const MkDateTime &due() const { return m_due; }
    const std::optional<qint64> &offset() const { return m_offset; }
    const QString &model() const { return m_model; }
    const QList<double> &state() const { return m_state; }
    SrsRating rating() const { return m_rating; }

private:
    QString m_id;
    QString m_path;
    MkDateTime m_at;
    MkDateTime m_due;
    std::optional<qint64> m_offset;
    QString m_model;
    QList<double> m_state;
    SrsRating m_rating = SrsRating::again;
};
