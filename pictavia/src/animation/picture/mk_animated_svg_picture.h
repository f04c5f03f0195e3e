#pragma once

#include <QString>

#include <limits>
#include <optional>

// How a picture with a size of its own fits the box it is given.
enum class SvgPictureFit { contain, cover, fill, fitWidth, fitHeight, none, scaleDown };

// Where a picture sits in its box: -1 is the left (top) edge, 0 the centre, 1 the right
// (bottom) edge.
struct SvgPictureAlignment
{
    double x = 0;
    double y = 0;

    bool isCenter() const { return x == 0 && y == 0; }
    bool operator==(const SvgPictureAlignment &) const = default;
};

// The configuration of one shown picture, static or animated: the SVG text and how it is
// presented. Its state, AnimatedSvgPictureState, turns it into a document and paints it.
struct AnimatedSvgPicture
{
    QString source;
    double width = std::numeric_limits<double>::infinity();
    std::optional<double> height;
    SvgPictureFit fit = SvgPictureFit::contain;
    SvgPictureAlignment alignment;
    // Greater than 0; the speed of the timeline once the picture plays.
    double playbackRate = 1;
    bool autoPlay = true;
    // Whether painting is clipped to the document's viewBox.
    bool clipToViewBox = false;

    bool operator==(const AnimatedSvgPicture &) const = default;
};
