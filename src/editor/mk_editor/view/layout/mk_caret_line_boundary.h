#pragma once

// The end of a visual line that the caret moves to (Home and End).
enum class CaretLineBoundary
{
    start,
    end,
};
