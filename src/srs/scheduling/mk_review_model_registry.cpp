/*
 * Keeps the scheduling models in a list and looks them up by id. resolve relies on find and turns
 * its null into an exception, so callers choose between the two ways of handling an unknown id.
 */
#include "srs/scheduling/mk_review_model_registry.h"

#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_fsrs6.h"
#include "srs/scheduling/mk_review_model_v13.h"

ReviewModelRegistry::ReviewModelRegistry(QList<std::shared_ptr<const ReviewModel>> models)
    : m_models(std::move(models))
{
}

ReviewModelRegistry ReviewModelRegistry::builtIn()
{
    return ReviewModelRegistry(
        {std::make_shared<ReviewModelV13>(), std::make_shared<ReviewModelFsrs6>()});
}

const ReviewModel &ReviewModelRegistry::resolve(const QString &id) const
{
    if (const ReviewModel *model = find(id)) {
        return *model;
    }
    throw UnsupportedReviewModelException(id);
}

const ReviewModel *ReviewModelRegistry::find(const QString &id) const
{
    // A linear search in which the first of two equal ids wins; the entries must not be null.
    for (const auto &model : m_models) {
        if (model->id() == id) {
            return model.get();
        }
    }
    return nullptr;
}
