/*
 * Checks a detector that scans SVG source as plain text, so it answers even for unclosed markup.
 */
#include "pictavia/src/animation/mk_animation_detector.h"

#include <gtest/gtest.h>

TEST(AnimationDetector, FindsAnimationsByTheirTextAlone)
{
    // A tag name must end where the match ends, so `<settings` is not `<set`, and a prefixed
    // `svg:animate` is not found. The word `Animation:` inside a comment is enough for true.
    // `transition` matches in any case, `@keyframes` only in lower case.
    const struct
    {
        const char *source;
        bool animated;
    } cases[] = {
        {"<svg><rect><set attributeName=\"x\" to=\"5\"/></rect></svg>", true},
        {"<svg><circle><animateMotion>", true},
        {"<svg><animate attributeName=\"x\"/></svg>", true},
        {"<svg><animateTransform\ttype=\"rotate\"/></svg>", true},
        {"<svg><animateColor>", true},
        {"<svg><animateTransformX/></svg>", false},
        {"<svg><settings/></svg>", false},
        {"<svg><!-- Animation: none here --></svg>", true},
        {"<svg><style>.a { TRANSITION-duration: 1s }</style></svg>", true},
        {"<svg><style>@keyframes spin { }</style></svg>", true},
        {"<svg><style>@KEYFRAMES x</style></svg>", false},
        {"<svg xmlns:svg=\"http://www.w3.org/2000/svg\"><svg:animate/></svg>", false},
        {"<svg><rect width=\"10\" height=\"10\"/></svg>", false},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(AnimationDetector::hasAnimations(QString::fromUtf8(testCase.source)), testCase.animated)
            << testCase.source;
    }
}
