#pragma once

#include "pictavia/src/animation/mk_svg_dom.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a pointer position hits in a picture: the element, the link it lies in, the use element
// it was reached through and the ids of the identified elements from the root down to it.
struct EventHitTestResult
{
    std::optional<QString> targetId;
    std::optional<SvgLinkInfo> link;
    // The outermost use element the element was reached through.
    std::optional<QString> useElementId;
    QStringList composedPath;

    bool isHit() const { return targetId || link || useElementId; }
    // Events go to the use element when there is one, so its instance acts as one element.
    std::optional<QString> retargetedId() const { return useElementId ? useElementId : targetId; }
};

// The use element whose instance is being traversed; an anonymous shape inside an identified
// use is a hit for that use.
struct UseEventContext
{
    std::optional<QString> useElementId;
};
