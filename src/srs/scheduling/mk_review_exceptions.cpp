/*
 * Builds the full message for the base class and keeps the bare detail or model id beside it, so
 * that callers can read that part without parsing the sentence.
 */
#include "srs/scheduling/mk_review_exceptions.h"

InvalidReviewStateException::InvalidReviewStateException(const QString &detail)
    : MkException(QStringLiteral("Invalid review state: ") + detail), m_detail(detail)
{
}

InvalidReviewModelProfileException::InvalidReviewModelProfileException(const QString &detail)
    : MkException(QStringLiteral("Invalid review model profile: ") + detail), m_detail(detail)
{
}

UnsupportedReviewModelException::UnsupportedReviewModelException(const QString &modelId)
    : MkException(QStringLiteral("Unsupported review model \"") + modelId
                  + QStringLiteral("\".")),
      m_modelId(modelId)
{
}
