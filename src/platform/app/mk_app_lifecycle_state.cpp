/*
 * Translates Qt's four application states into the lifecycle enum, one to one.
 */
#include "platform/app/mk_app_lifecycle_state.h"

MkAppLifecycleState mkAppLifecycleStateFrom(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return MkAppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return MkAppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return MkAppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return MkAppLifecycleState::paused;
    }
    // Reached only by a value outside those four; detached never comes from here.
    return MkAppLifecycleState::resumed;
}
