#pragma once

#include "foundation/mk_exceptions.h"

// Failures of the scheduling engine. A failed rating changes nothing; the review session shows
// the text of the first and the last of these.

// A card's state, or a model's result, that the model cannot work with.
class InvalidReviewStateException : public MkException
{
public:
    // Renders as "Invalid review state: <detail>".
    explicit InvalidReviewStateException(const QString &detail);
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// A profile whose parameter values do not suit its model.
class InvalidReviewModelProfileException : public MkException
{
public:
    // Renders as "Invalid review model profile: <detail>".
    explicit InvalidReviewModelProfileException(const QString &detail);
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// A model id that the registry does not hold.
class UnsupportedReviewModelException : public MkException
{
public:
    // Renders as `Unsupported review model "<id>".`
    explicit UnsupportedReviewModelException(const QString &modelId);
    const QString &modelId() const { return m_modelId; }

private:
    QString m_modelId;
};
