#pragma once

// The list types the list command switches between.
enum class MkListType
{
    unordered,
    ordered,
    task,
};
