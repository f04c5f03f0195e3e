#pragma once

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

// A hash table from id numbers to values, kept in one array probed linearly: a key and its value
// sit side by side, so a lookup in a table over every node of a huge note reads one place, and
// an insertion allocates nothing until the table grows. Removal shifts the entries after it
// back, so no marks of removed keys pile up. References to values stay valid until the next
// insertion or removal; the order of iteration is unspecified.
template <typename T>
class MkNodeNumberTable
{
public:
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void clear()
    {
        m_slots.clear();
        m_size = 0;
    }

    // Room for `count` keys without growing.
    void reserve(qsizetype count)
    {
        const std::size_t needed = capacityFor(std::size_t(count));
        if (needed > m_slots.size()) {
            rehash(needed);
        }
    }

    // The key's value, default-made when the key is new.
    T &operator[](qint64 key)
    {
        if (capacityFor(std::size_t(m_size) + 1) > m_slots.size()) {
            rehash(capacityFor(std::size_t(m_size) + 1));
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t index = home(key);; index = (index + 1) & mask) {
            Slot &slot = m_slots[index];
            if (!slot.used) {
                slot.used = true;
                slot.key = key;
                slot.value = T();
                ++m_size;
                return slot.value;
            }
            if (slot.key == key) {
                return slot.value;
            }
        }
    }

    const T *find(qint64 key) const
    {
        if (m_size == 0) {
            return nullptr;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t index = home(key);; index = (index + 1) & mask) {
            const Slot &slot = m_slots[index];
            if (!slot.used) {
                return nullptr;
            }
            if (slot.key == key) {
                return &slot.value;
            }
        }
    }
    T *find(qint64 key) { return const_cast<T *>(std::as_const(*this).find(key)); }
    bool contains(qint64 key) const { return find(key) != nullptr; }

    // False when the key had no value.
    bool remove(qint64 key)
    {
        if (m_size == 0) {
            return false;
        }
        const std::size_t mask = m_slots.size() - 1;
        std::size_t hole = home(key);
        for (;; hole = (hole + 1) & mask) {
            if (!m_slots[hole].used) {
                return false;
            }
            if (m_slots[hole].key == key) {
                break;
            }
        }
        // Entries after the hole that could stand in it move back, so every key stays reachable
        // from its home without passing an empty slot.
        for (std::size_t next = (hole + 1) & mask; m_slots[next].used; next = (next + 1) & mask) {
            const std::size_t wanted = home(m_slots[next].key);
            if (((next - wanted) & mask) >= ((next - hole) & mask)) {
                m_slots[hole] = std::move(m_slots[next]);
                hole = next;
            }
        }
        m_slots[hole].used = false;
        m_slots[hole].value = T();
        --m_size;
        return true;
    }

    // Calls visit(key, value) for every entry.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const Slot &slot : m_slots) {
            if (slot.used) {
                visit(slot.key, slot.value);
            }
        }
    }

private:
    struct Slot
    {
        qint64 key = 0;
        bool used = false;
        T value{};
    };

    // A power of two at most three quarters full: linear probing slows down sharply beyond.
    static std::size_t capacityFor(std::size_t count)
    {
        return count == 0 ? 0 : std::bit_ceil(std::max<std::size_t>(16, count + count / 3 + 1));
    }

    std::size_t home(qint64 key) const
    {
        // Fibonacci hashing: ids of one burst differ in their low digits only.
        const quint64 mixed = quint64(key) * 0x9E3779B97F4A7C15ull;
        return std::size_t(mixed >> (64 - m_shift));
    }

    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.clear();
        m_slots.resize(capacity);
        m_shift = std::countr_zero(capacity);
        const std::size_t mask = capacity - 1;
        for (Slot &slot : old) {
            if (!slot.used) {
                continue;
            }
            std::size_t index = home(slot.key);
            while (m_slots[index].used) {
                index = (index + 1) & mask;
            }
            m_slots[index] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    qsizetype m_size = 0;
    int m_shift = 0;
};
