/*
 * Answers with file-level overrides, falling back to 1.0 and false while they are empty.
 */
#include "platform/window/mk_text_scale.h"

namespace {

std::optional<double> overriddenTextScale;
std::optional<bool> overriddenBoldText;

} // namespace

double mkPlatformTextScaleFactor()
{
    return overriddenTextScale.value_or(1.0);
}

bool mkPlatformBoldText()
{
    return overriddenBoldText.value_or(false);
}

void mkSetPlatformTextScaleForTesting(std::optional<double> textScaleFactor,
                                      std::optional<bool> boldText)
{
    // Both are replaced together, so passing none for one clears its earlier override.
    overriddenTextScale = textScaleFactor;
    overriddenBoldText = boldText;
}
