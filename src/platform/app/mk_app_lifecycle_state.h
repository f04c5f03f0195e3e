#pragma once

#include <Qt>

// Where the application stands in its platform's lifecycle.
enum class MkAppLifecycleState { detached, resumed, inactive, hidden, paused };

// Qt's application state in these terms: active is resumed, suspended is paused.
MkAppLifecycleState mkAppLifecycleStateFrom(Qt::ApplicationState state);
