#pragma once

#include "srs/scheduling/mk_review_model.h"

#include <QList>
#include <QString>

#include <memory>

// The scheduling models by id, in registration order. Immutable; copies share the models.
class ReviewModelRegistry
{
public:
    explicit ReviewModelRegistry(QList<std::shared_ptr<const ReviewModel>> models);

    // "1.3" and then "6.0".
    static ReviewModelRegistry builtIn();

    const QList<std::shared_ptr<const ReviewModel>> &models() const { return m_models; }
    // Raises UnsupportedReviewModelException for an id it does not hold.
    const ReviewModel &resolve(const QString &id) const;
    // Null for an id it does not hold.
    const ReviewModel *find(const QString &id) const;

private:
    QList<std::shared_ptr<const ReviewModel>> m_models;
};
