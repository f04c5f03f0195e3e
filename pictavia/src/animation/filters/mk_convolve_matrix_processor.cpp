#include "pictavia/src/animation/filters/mk_convolve_matrix_processor.h"

#include <cmath>

bool ConvolveMatrixProcessor::isIdentityKernel(const QList<double> &kernelMatrix, int orderX, int orderY,
                                               int targetX, int targetY, double bias, double divisor)
{
    constexpr double tolerance = 1e-6;
    if (!(std::abs(bias) <= tolerance) || !(std::abs(divisor - 1) <= tolerance)) {
        return false;
    }
    if (orderX <= 0 || orderY <= 0 || qint64(orderX) * orderY != kernelMatrix.size()) {
        return false;
    }
    const qint64 target = targetX + qint64(orderX) * targetY;
    if (targetX < 0 || targetY < 0 || target >= kernelMatrix.size()) {
        return false;
    }
    for (qsizetype index = 0; index < kernelMatrix.size(); ++index) {
        const double expected = index == target ? 1 : 0;
        if (!(std::abs(kernelMatrix[index] - expected) <= tolerance)) {
            return false;
        }
    }
    return true;
}
