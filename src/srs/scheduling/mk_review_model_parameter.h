#pragma once

#include <QString>

#include <cmath>

// One configurable parameter of a scheduling model, with the range it accepts and the number of
// decimals with which the preferences show it.
struct ReviewModelParameter
{
    QString name;
    double defaultValue = 0;
    double minimum = 0;
    double maximum = 0;
    int decimals = 0;

    bool accepts(double value) const
    {
        return std::isfinite(value) && minimum <= value && value <= maximum;
    }
};
