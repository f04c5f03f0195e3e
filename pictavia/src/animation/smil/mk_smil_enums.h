#pragma once

#include <QString>

// The kinds and modes of SMIL animations. Text forms are the enumeration's name, a point and the
// value's name ("SmilCalcMode.linear").

// One per SMIL animation element.
enum class SmilAnimationType { animate, set, animateMotion, animateColor, animateTransform };

enum class SmilCalcMode { discrete, linear, paced, spline };

// `remove` and `freeze` come from SMIL; `backwards` and `both` only from CSS fill modes.
enum class SmilFillMode { remove, freeze, backwards, both };

enum class SmilAdditiveMode { replace, sum };

// The direction of each iteration; the order is the one CSS directions are numbered in.
enum class SmilPlaybackDirection { normal, reverse, alternate, alternateReverse };

// Which moment of another animation a syncbase condition follows.
enum class SyncbaseType { begin, end, repeat };

QString toString(SmilAnimationType type);
QString toString(SmilCalcMode mode);
QString toString(SmilFillMode mode);
QString toString(SmilAdditiveMode mode);
QString toString(SmilPlaybackDirection direction);
QString toString(SyncbaseType type);
