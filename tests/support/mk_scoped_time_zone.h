#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Sets TZ for the lifetime of the object and restores the previous zone after, so local-time
// tests can run in zones with daylight saving.
class MkScopedTimeZone
{
public:
    explicit MkScopedTimeZone(const char *zone)
    {
        if (const char *previous = std::getenv("TZ")) {
            m_previous = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~MkScopedTimeZone()
    {
        if (m_previous) {
            setenv("TZ", m_previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    MkScopedTimeZone(const MkScopedTimeZone &) = delete;
    MkScopedTimeZone &operator=(const MkScopedTimeZone &) = delete;

private:
    std::optional<std::string> m_previous;
};
