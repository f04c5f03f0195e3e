#pragma once

#include <QLoggingCategory>

// The diagnostic log of picture scripts; nothing of it reaches the program's own log.
Q_DECLARE_LOGGING_CATEGORY(svgJsLog)
