#pragma once

#include <QString>

#include <chrono>

// A short message shown at the bottom of a window. The text is shown as plain text.
struct MkSnackBar {
    QString text;
    std::chrono::milliseconds duration{4000};

    bool operator==(const MkSnackBar &) const = default;
};
