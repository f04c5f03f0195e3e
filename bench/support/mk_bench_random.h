#pragma once

#include <QtGlobal>

// splitmix64: tiny, fast and fully specified, so generated notes do not depend on a standard
// library's distributions and come out the same on every machine.
class MkBenchRandom
{
public:
    explicit MkBenchRandom(quint64 seed) : m_state(seed) {}

    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [low, high], both included.
    int between(int low, int high)
    {
        return low + static_cast<int>(next() % static_cast<quint64>(high - low + 1));
    }
    // In [0, bound).
    qsizetype below(qsizetype bound) { return qsizetype(next() % quint64(bound)); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    template<typename List>
    const auto &pick(const List &list)
    {
        return list.at(below(list.size()));
    }

private:
    quint64 m_state;
};
