#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Names the cases of a parameterised test after their `name` field, with spaces as underscores,
// so a table can describe each case in words.
struct MkTestCaseName
{
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    }
};
