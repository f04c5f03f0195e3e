#pragma once

// Made for one capture-target-bubble dispatch and handed to every handler it calls.
struct EventDispatchContext
{
};
