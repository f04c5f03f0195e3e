/*
 * Eases a progress by solving the curve's x polynomial for its parameter and putting that
 * parameter into the y polynomial.
 */
#include "pictavia/src/animation/smil/mk_cubic_bezier.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include <cmath>

double CubicBezier::transform(double x) const
{
    // With these control points x and y are the same polynomial, so the result is x itself.
    if (m_x1 == 0 && m_y1 == 0 && m_x2 == 1 && m_y2 == 1) {
        return x;
    }
    // x(u) = ((ax * u + bx) * u + cx) * u; the constant term is missing because the curve starts
    // at 0.
    const double cx = 3 * m_x1;
    const double bx = 3 * m_x2 - 6 * m_x1;
    const double ax = 1 - 3 * m_x2 + 3 * m_x1;
    double u = x;
    for (int step = 0; step < 8; ++step) {
        const double error = ((ax * u + bx) * u + cx) * u - x;
        if (std::abs(error) < 1e-6) {
            break;
        }
        const double slope = (3 * ax * u + 2 * bx) * u + cx;
        // Also stops on a slope that is not a number, where no step would lead anywhere.
        if (!(std::abs(slope) >= 1e-6)) {
            break;
        }
        u -= error / slope;
    }
    return bezierY(u);
}

// The three coefficients add up to 1, so the curve ends at y = 1.
double CubicBezier::bezierY(double t) const
{
    return ((1 - 3 * m_y2 + 3 * m_y1) * t + (3 * m_y2 - 6 * m_y1)) * t * t + 3 * m_y1 * t;
}

QString CubicBezier::toString() const
{
    return QStringLiteral("CubicBezier(") + svgNumberText(m_x1) + QStringLiteral(", ")
           + svgNumberText(m_y1) + QStringLiteral(", ") + svgNumberText(m_x2) + QStringLiteral(", ")
           + svgNumberText(m_y2) + QLatin1Char(')');
}
