#pragma once

#include "startup/mk_startup_component.h"

#include <QList>

#include <QCoroTask>

#include <functional>
#include <utility>

// How one start-up component starts. Prerequisites are recorded for the reader; the controller
// does not consult them.
struct MkStartupTask
{
    MkStartupPolicy policy = MkStartupPolicy::onDemand;
    std::function<QCoro::Task<void>()> start;
    QList<MkStartupComponent> prerequisites;
};

// The components and their tasks, in the order `startAfterFirstRaster` walks them.
using MkStartupTaskTable = QList<std::pair<MkStartupComponent, MkStartupTask>>;
