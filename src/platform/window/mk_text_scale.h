#pragma once

#include <optional>

// The accessibility settings that size text: the platform's text scale factor (the scaler
// applied to 1) and its bold-text flag. Desktop Qt has neither, so they answer 1 and false
// unless a test sets them.
double mkPlatformTextScaleFactor();
bool mkPlatformBoldText();

// Overrides both for tests; none restores the platform's value.
void mkSetPlatformTextScaleForTesting(std::optional<double> textScaleFactor,
                                      std::optional<bool> boldText);
