#pragma once

#include <QStringView>

// Reads the SMIL animation elements of a document.
class SmilParser
{
public:
    // "animate", "animateTransform", "animateMotion", "set" and "animateColor", exact case: on
    // them "fill" is the freeze/remove keyword, not a paint.
    static bool isAnimationElement(QStringView tag);
};
