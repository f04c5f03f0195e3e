#pragma once

#include "startup/mk_startup_config.h"

#include <memory>

class MkStartupConfigStore;

// The start-up configuration loaded before the first frame and the store it came from.
struct MkAppBootstrapConfiguration
{
    MkStartupConfig config;
    std::shared_ptr<MkStartupConfigStore> store;
};
