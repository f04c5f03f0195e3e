/*
 * Holds a model id with its parameter values and moves them to and from JSON. What fromJson reads
 * goes through the constructor, so stored and freshly made profiles meet the same trimming and
 * blank check. Nothing here checks that the model exists or that the values fit its ranges.
 * Equality and hash follow the same value rules, so profiles can serve as hash keys.
 */
#include "srs/scheduling/mk_review_model_profile.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "srs/scheduling/mk_review_model_ids.h"

#include <QHashFunctions>

#include <cmath>

ReviewModelProfile::ReviewModelProfile(const QString &model, QList<double> parameters)
    : m_model(mkTrim(model)), m_parameters(std::move(parameters))
{
    // Tested after trimming, so a model of spaces alone is refused while " 1.3 " is kept as "1.3".
    if (m_model.isEmpty()) {
        throw MkArgumentException(QStringLiteral("A review model profile requires a model."));
    }
}

ReviewModelProfile ReviewModelProfile::defaultProfile()
{
    return ReviewModelProfile(kReviewModelIdV13);
}

ReviewModelProfile ReviewModelProfile::fromJson(const MkJson &object)
{
    const std::optional<QString> model =
        object.is_object() ? mkJsonString(object, "model") : std::nullopt;
    // Checked here as well as in the constructor, so bad stored data raises the format error and
    // not the argument error.
    if (!model || mkIsBlank(*model)) {
        throw MkFormatException(QStringLiteral("Review model profile requires a model."));
    }
    QList<double> parameters;
    const auto found = object.find("parameters");
    if (found != object.end() && !found->is_null()) {
        if (!found->is_array()) {
            throw MkFormatException(
                QStringLiteral("Review model profile parameters must be a list."));
        }
        for (const MkJson &element : *found) {
            const std::optional<double> value = mkJsonAsNumber(element);
            // One unusable element rejects the whole profile; skipping it would shift the later
            // values to the wrong parameters.
            if (!value || !std::isfinite(*value)) {
                throw MkFormatException(
                    QStringLiteral("Review model profile parameters must be finite numbers."));
            }
            parameters.append(*value);
        }
    }
    return ReviewModelProfile(*model, std::move(parameters));
}

MkJson ReviewModelProfile::toJson() const
{
    MkJson parameters = MkJson::array();
    for (const double value : m_parameters) {
        parameters.push_back(value);
    }
    MkJson object = MkJson::object();
    object["model"] = mkJsonFromString(m_model);
    object["parameters"] = std::move(parameters);
    return object;
}

bool operator==(const ReviewModelProfile &a, const ReviewModelProfile &b)
{
    // Not QList's ==: it answers true for lists sharing one buffer, so a NaN would equal itself.
    if (a.m_model != b.m_model || a.m_parameters.size() != b.m_parameters.size()) {
        return false;
    }
    // The sizes are equal by now, so one index is in range for both lists.
    for (qsizetype index = 0; index < a.m_parameters.size(); ++index) {
        if (!(a.m_parameters[index] == b.m_parameters[index])) {
            return false;
        }
    }
    return true;
}

size_t qHash(const ReviewModelProfile &profile, size_t seed)
{
    // Folded in list order from a fixed start; the seed enters only in the last step.
    size_t parametersHash = 0;
    for (const double value : profile.parameters()) {
        // 0.0 and -0.0 are equal, so they must hash alike.
        parametersHash = qHashMulti(parametersHash, value == 0.0 ? 0.0 : value);
    }
    return qHashMulti(seed, profile.model(), parametersHash);
}
