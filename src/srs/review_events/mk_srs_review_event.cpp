/*
 * Builds a review event that is fully checked once its constructor returns. The arguments are
 * moved into the members and both instants made canonical first; the checks then run on the
 * members, and the rating is taken from the first state value. The class offers only const
 * accessors, so rating and state stay in step.
 */
#include "srs/review_events/mk_srs_review_event.h"

#include "srs/scheduling/mk_review_time.h"

#include <algorithm>
#include <cmath>

// The base class is built first, so its message copies both texts before they are moved into the
// members.
SrsReviewEventFieldException::SrsReviewEventFieldException(QString field, QString detail)
    : MkArgumentException(field + QStringLiteral(": ") + detail), m_field(std::move(field)),
      m_detail(std::move(detail))
{
}

SrsReviewEvent::SrsReviewEvent(QString id, QString path, const MkDateTime &at,
                               const MkDateTime &due, std::optional<qint64> offset, QString model,
                               QList<double> state)
    : m_id(std::move(id)), m_path(std::move(path)), m_at(canonicalReviewInstant(at)),
      m_due(canonicalReviewInstant(due)), m_offset(offset), m_model(std::move(model)),
      m_state(state.cbegin(), state.cend())
{
    const auto mustNotBeEmpty = QStringLiteral("must not be empty");
    // The checks stop at the first failure, so an empty id hides an empty path.
    if (m_id.isEmpty()) {
        throw SrsReviewEventFieldException(QStringLiteral("id"), mustNotBeEmpty);
    }
    if (m_path.isEmpty()) {
        throw SrsReviewEventFieldException(QStringLiteral("path"), mustNotBeEmpty);
    }
    if (m_model.isEmpty()) {
        throw SrsReviewEventFieldException(QStringLiteral("model"), mustNotBeEmpty);
    }
    // The empty test must be separate: all_of is true for an empty list, and first() below needs
    // an element.
    if (m_state.isEmpty() || !std::all_of(m_state.cbegin(), m_state.cend(),
                                          [](double value) { return std::isfinite(value); })) {
        throw SrsReviewEventFieldException(QStringLiteral("state"),
                                           QStringLiteral("must be a non-empty vector of finite numbers"));
    }
    const std::optional<SrsRating> rating = srsRatingFromCode(m_state.first());
    if (!rating) {
        throw SrsReviewEventFieldException(QStringLiteral("state"),
                                           QStringLiteral("must begin with a valid rating code"));
    }
    m_rating = *rating;
}
