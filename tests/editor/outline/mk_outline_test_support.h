#pragma once

#include "editor/outline/mk_outline_heading.h"

#include <ostream>

// Readable failures: "2 \"Title\"" instead of the object's bytes.
inline void PrintTo(const MkOutlineHeading &heading, std::ostream *out)
{
    *out << heading.level() << " \"" << heading.text().toStdString() << '"';
}
