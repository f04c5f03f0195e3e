#pragma once

#include <QList>

// The CPU convolution of feConvolveMatrix. Only the identity test lives here so far: resolution
// uses it to leave an identity kernel's input unchanged.
class ConvolveMatrixProcessor
{
public:
    // The kernel copies its input: no bias, divisor 1, one value 1 at the target and 0 elsewhere
    // (each within 1e-6), and as many values as the order asks for.
    static bool isIdentityKernel(const QList<double> &kernelMatrix, int orderX, int orderY, int targetX, int targetY,
                                 double bias, double divisor);
};
