#pragma once

#include "foundation/mk_json.h"

#include <QList>
#include <QString>

#include <cstddef>

// The scheduling model the user chose for new cards, with the values of that model's configurable
// parameters in the model's order. Stored in the application configuration.
class ReviewModelProfile
{
public:
    // `model` is trimmed; a blank model raises MkArgumentException.
    explicit ReviewModelProfile(const QString &model, QList<double> parameters = {});

    // The profile of model "1.3", which has no parameters.
    static ReviewModelProfile defaultProfile();

    // Reads {"model": text, "parameters": [numbers]}; a missing or null "parameters" is empty.
    // Raises MkFormatException when the model is missing or blank, the parameters are not an
    // array, or an element is not a finite number.
    static ReviewModelProfile fromJson(const MkJson &object);
    MkJson toJson() const;

    const QString &model() const { return m_model; }
    const QList<double> &parameters() const { return m_parameters; }

    // Parameters compare value by value, so a NaN makes two profiles unequal.
    friend bool operator==(const ReviewModelProfile &a, const ReviewModelProfile &b);

private:
    QString m_model;
    QList<double> m_parameters;
};

size_t qHash(const ReviewModelProfile &profile, size_t seed = 0);
