#pragma once

#include <QString>

// Tells from the raw SVG text, before anything is parsed, whether a picture animates (SMIL
// elements or CSS animations and transitions), so a still picture never pays for the animation
// machinery. The scan is textual: comments and attribute values count too, and a prefixed
// element such as "svg:animate" is not found.
class AnimationDetector
{
public:
    AnimationDetector() = delete;

    static bool hasAnimations(const QString &source);

private:
    static bool hasSmilAnimations(const QString &source);
    static bool hasCssAnimations(const QString &source);
};
