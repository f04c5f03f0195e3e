#pragma once

#include <QString>

// A timing curve through (0, 0) and (1, 1) with two control points: SMIL keySplines and CSS
// cubic-bezier(), ease and its kin.
class CubicBezier
{
public:
    constexpr CubicBezier(double x1, double y1, double x2, double y2)
        : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2)
    {
    }

    double x1() const { return m_x1; }
    double y1() const { return m_y1; }
    double x2() const { return m_x2; }
    double y2() const { return m_y2; }

    // The eased progress at a local progress x: Newton's method finds the curve parameter of x
    // (at most eight steps, unclamped) and the curve's y there is the result. y control points
    // outside 0..1 overshoot.
    double transform(double x) const;

    // "CubicBezier(0.25, 0.1, 0.25, 1.0)".
    QString toString() const;
    bool operator==(const CubicBezier &) const = default;

private:
    double bezierY(double t) const;

    double m_x1;
    double m_y1;
    double m_x2;
    double m_y2;
};
