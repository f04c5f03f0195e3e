#pragma once

// Whether a theme or the platform's preference is light or dark.
enum class MkBrightness { light, dark };
