#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

// A hash table from id numbers to values, kept in one array probed linearly: a key and its value
// sit side by side, so a lookup in a table over every node of a huge note reads one place, and
// an insertion allocates nothing until the table grows. Removal shifts the entries after it
// back, so no marks of removed keys pile up. References to values stay valid until the next
// insertion or removal; the order of iteration is unspecified. The array is sized to what it
// holds (at most three quarters full, about half just after growing, and moved to a smaller one
// once removals leave it under a third full), not to a power of two, and a slot is its key and
// value only: two key values mark empty and retired slots, and the entries of those two keys are
// kept beside the array.
//
// Growing never moves the whole table at once: a table over a million nodes would stall the
// interface for a tenth of a second. The grown array comes zeroed from the allocator (fresh pages,
// touched as they fill), and the old one is drained a few slots per later insertion or removal;
// until it is empty, lookups read both.
template <typename T>
class MkNodeNumberTable
{
public:
    // Old slots moved into the grown array per insertion or removal, at least: the old array
    // is empty long before the new one fills, since it has two thirds as many slots.
    static constexpr std::size_t kDrainSlotsPerStep = 8;
    // A smaller old array, which sits in the cache, drains faster: per step it moves as many
    // slots as fit this budget over its size, so that the two arrays of a table of a few ten
    // thousand entries do not live side by side for thousands of insertions.
    static constexpr std::size_t kDrainBudgetSlots = std::size_t(1) << 20;
    // Arrays this small are not shrunk.
    static constexpr std::size_t kShrinkFloor = 64;

    MkNodeNumberTable() = default;
    MkNodeNumberTable(const MkNodeNumberTable &other) { copyFrom(other); }
    MkNodeNumberTable(MkNodeNumberTable &&other) noexcept { swap(other); }
    MkNodeNumberTable &operator=(const MkNodeNumberTable &other)
    {
        if (this != &other) {
            MkNodeNumberTable copy(other);
            swap(copy);
        }
        return *this;
    }
    MkNodeNumberTable &operator=(MkNodeNumberTable &&other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~MkNodeNumberTable() { clear(); }

    qsizetype size() const { return m_size + m_drainingSize + m_markerKeyCount; }
    bool isEmpty() const { return size() == 0; }
    // Slots held, in both arrays while one drains.
    qsizetype capacity() const { return qsizetype(m_table.capacity + m_draining.capacity); }

    void clear()
    {
        m_table.release(m_size > 0);
        m_draining.release(m_drainingSize > 0);
        m_size = 0;
        m_drainingSize = 0;
        m_drainCursor = 0;
        m_emptyKeyValue.reset();
        m_retiredKeyValue.reset();
        m_markerKeyCount = 0;
    }

    // Room for `count` keys without growing; this one moves every entry now.
    void reserve(qsizetype count)
    {
        drainAll();
        const std::size_t needed = capacityFor(std::size_t(count));
        if (needed > m_table.capacity) {
            beginGrowth(needed);
            drainAll();
        }
    }

    // The key's value, default-made when the key is new.
    T &operator[](qint64 key)
    {
        if (std::optional<T> *beside = besideValueOf(key)) {
            if (!*beside) {
                // From a made value: clang decides whether a class nested in another can be
                // default-made while the outer class is still incomplete, and keeps that "no".
                beside->emplace(T{});
                ++m_markerKeyCount;
            }
            return **beside;
        }
        drainStep();
        if (m_size > 0) {
            if (Slot *slot = m_table.find(key)) {
                return slot->value();
            }
        }
        T value{};
        if (m_drainingSize > 0) {
            if (Slot *slot = m_draining.find(key)) {
                value = std::move(slot->value());
                m_draining.retire(*slot);
                --m_drainingSize;
            }
        }
        // The draining entries count too: a shrunk array must hold them all once drained.
        if (capacityFor(std::size_t(m_size + m_drainingSize) + 1) > m_table.capacity) {
            drainAll();
            if (capacityFor(std::size_t(m_size) + 1) > m_table.capacity) {
                // Half a size more: the grown array is about half full and the old one drains
                // long before it fills.
                beginGrowth(capacityFor(std::size_t(m_size) + std::size_t(m_size) / 2 + 1));
            }
        }
        ++m_size;
        return m_table.place(key, std::move(value)).value();
    }

    const T *find(qint64 key) const
    {
        if (isMarkerKey(key)) {
            const std::optional<T> &beside =
                key == kEmptyKey ? m_emptyKeyValue : m_retiredKeyValue;
            return beside ? &*beside : nullptr;
        }
        if (m_size > 0) {
            if (const Slot *slot = m_table.find(key)) {
                return &slot->value();
            }
        }
        if (m_drainingSize > 0) {
            if (const Slot *slot = m_draining.find(key)) {
                return &slot->value();
            }
        }
        return nullptr;
    }
    T *find(qint64 key) { return const_cast<T *>(std::as_const(*this).find(key)); }
    bool contains(qint64 key) const { return find(key) != nullptr; }

    // False when the key had no value.
    bool remove(qint64 key)
    {
        if (std::optional<T> *beside = besideValueOf(key)) {
            if (!*beside) {
                return false;
            }
            beside->reset();
            --m_markerKeyCount;
            return true;
        }
        drainStep();
        if (m_size > 0 && m_table.removeShifting(key)) {
            --m_size;
            shrinkIfSparse();
            return true;
        }
        if (m_drainingSize > 0) {
            if (Slot *slot = m_draining.find(key)) {
                m_draining.retire(*slot);
                --m_drainingSize;
                return true;
            }
        }
        return false;
    }

    // Calls visit(key, value) for every entry.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        m_table.forEach(visit);
        m_draining.forEach(visit);
        if (m_emptyKeyValue) {
            visit(kEmptyKey, *m_emptyKeyValue);
        }
        if (m_retiredKeyValue) {
            visit(kRetiredKey, *m_retiredKeyValue);
        }
    }

private:
    // The keys of slots that hold no entry: zeroed memory is a valid array of empty slots.
    static constexpr qint64 kEmptyKey = 0;
    static constexpr qint64 kRetiredKey = std::numeric_limits<qint64>::min();
    static bool isMarkerKey(qint64 key) { return key == kEmptyKey || key == kRetiredKey; }
    static bool isUsed(qint64 key) { return !isMarkerKey(key); }

    std::optional<T> *besideValueOf(qint64 key)
    {
        if (key == kEmptyKey) {
            return &m_emptyKeyValue;
        }
        return key == kRetiredKey ? &m_retiredKeyValue : nullptr;
    }

    // The value is built in place on insertion.
    struct Slot
    {
        qint64 key;
        alignas(T) unsigned char storage[sizeof(T)];

        T &value() { return *std::launder(reinterpret_cast<T *>(storage)); }
        const T &value() const { return *std::launder(reinterpret_cast<const T *>(storage)); }
    };

    struct Array
    {
        Slot *slots = nullptr;
        std::size_t capacity = 0;

        void allocate(std::size_t count)
        {
            // calloc hands large arrays out as fresh zero pages without writing them.
            slots = static_cast<Slot *>(std::calloc(count, sizeof(Slot)));
            if (!slots) {
                throw std::bad_alloc();
            }
            capacity = count;
        }

        // `hasValues`: whether any slot may still be used; a drained array is freed unread.
        void release(bool hasValues = true)
        {
            if (hasValues && !std::is_trivially_destructible_v<T>) {
                for (std::size_t index = 0; index < capacity; ++index) {
                    if (isUsed(slots[index].key)) {
                        slots[index].value().~T();
                    }
                }
            }
            std::free(slots);
            slots = nullptr;
            capacity = 0;
        }

        std::size_t home(qint64 key) const
        {
            // Fibonacci hashing (ids of one burst differ in their low digits only), its high bits
            // scaled onto the slots, so any capacity works.
            const quint64 mixed = quint64(key) * 0x9E3779B97F4A7C15ull;
            return std::size_t((unsigned __int128)mixed * capacity >> 64);
        }
        std::size_t next(std::size_t index) const
        {
            return index + 1 == capacity ? 0 : index + 1;
        }
        // How far `to` lies after `from`, going round the end.
        std::size_t distance(std::size_t from, std::size_t to) const
        {
            return to >= from ? to - from : to + capacity - from;
        }

        // Probes past retired slots: only a never-used slot ends a run.
        Slot *find(qint64 key) const
        {
            for (std::size_t index = home(key);; index = next(index)) {
                Slot &slot = slots[index];
                if (slot.key == kEmptyKey) {
                    return nullptr;
                }
                if (slot.key == key) {
                    return &slot;
                }
            }
        }

        // A key known to be absent, into an array with room.
        Slot &place(qint64 key, T &&value)
        {
            std::size_t index = home(key);
            while (slots[index].key != kEmptyKey) {
                index = next(index);
            }
            Slot &slot = slots[index];
            new (slot.storage) T(std::move(value));
            slot.key = key;
            return slot;
        }

        // Only in the draining array, whose runs must stay unbroken for the keys after it.
        void retire(Slot &slot)
        {
            slot.value().~T();
            slot.key = kRetiredKey;
        }

        // The live array holds no retired slots, so removal closes its run up instead.
        bool removeShifting(qint64 key)
        {
            std::size_t hole = home(key);
            for (;; hole = next(hole)) {
                if (slots[hole].key == kEmptyKey) {
                    return false;
                }
                if (slots[hole].key == key) {
                    break;
                }
            }
            // Entries after the hole that could stand in it move back, so every key stays
            // reachable from its home without passing an empty slot.
            for (std::size_t after = next(hole); slots[after].key != kEmptyKey;
                 after = next(after)) {
                const std::size_t wanted = home(slots[after].key);
                if (distance(wanted, after) >= distance(hole, after)) {
                    slots[hole].key = slots[after].key;
                    slots[hole].value() = std::move(slots[after].value());
                    hole = after;
                }
            }
            slots[hole].value().~T();
            slots[hole].key = kEmptyKey;
            return true;
        }

        template <typename Visit>
        void forEach(Visit &visit) const
        {
            for (std::size_t index = 0; index < capacity; ++index) {
                if (isUsed(slots[index].key)) {
                    visit(slots[index].key, slots[index].value());
                }
            }
        }
    };

    // At most three quarters full: linear probing slows down sharply beyond.
    static std::size_t capacityFor(std::size_t count)
    {
        return count == 0 ? 0 : std::max<std::size_t>(16, count + count / 3 + 1);
    }

    // The live array becomes the draining one; the draining one must be empty.
    void beginGrowth(std::size_t capacity)
    {
        Array grown;
        grown.allocate(capacity);
        m_draining = m_table;
        m_drainingSize = m_size;
        m_drainCursor = 0;
        m_table = grown;
        m_size = 0;
        if (m_drainingSize == 0) {
            m_draining.release(false);
        }
    }

    // A table that held many keys once (the views of a fling) and few now gives the room back:
    // below a third full it moves to an array about half full, drained as a grown one is.
    void shrinkIfSparse()
    {
        if (m_draining.slots || m_table.capacity <= kShrinkFloor
            || std::size_t(m_size) * 3 >= m_table.capacity) {
            return;
        }
        const std::size_t capacity = capacityFor(std::size_t(m_size) + std::size_t(m_size) / 2 + 1);
        if (capacity < m_table.capacity) {
            beginGrowth(capacity);
        }
    }

    void drainSlots(std::size_t count)
    {
        const std::size_t end = std::min(m_draining.capacity, m_drainCursor + count);
        for (; m_drainCursor < end; ++m_drainCursor) {
            Slot &slot = m_draining.slots[m_drainCursor];
            if (isUsed(slot.key)) {
                m_table.place(slot.key, std::move(slot.value()));
                m_draining.retire(slot);
                --m_drainingSize;
                ++m_size;
            }
        }
        if (m_drainingSize == 0 || m_drainCursor >= m_draining.capacity) {
            m_draining.release(false);
            m_drainCursor = 0;
        }
    }
    void drainStep()
    {
        if (m_draining.slots) {
            drainSlots(std::max(kDrainSlotsPerStep, kDrainBudgetSlots / m_draining.capacity));
        }
    }
    void drainAll()
    {
        if (m_draining.slots) {
            drainSlots(m_draining.capacity);
        }
    }

    void copyFrom(const MkNodeNumberTable &other)
    {
        reserve(other.m_size + other.m_drainingSize);
        auto copyInto = [this](qint64 key, const T &value) {
            T copy(value);
            ++m_size;
            m_table.place(key, std::move(copy));
        };
        other.m_table.forEach(copyInto);
        other.m_draining.forEach(copyInto);
        m_emptyKeyValue = other.m_emptyKeyValue;
        m_retiredKeyValue = other.m_retiredKeyValue;
        m_markerKeyCount = other.m_markerKeyCount;
    }

    void swap(MkNodeNumberTable &other) noexcept
    {
        std::swap(m_table, other.m_table);
        std::swap(m_draining, other.m_draining);
        std::swap(m_size, other.m_size);
        std::swap(m_drainingSize, other.m_drainingSize);
        std::swap(m_drainCursor, other.m_drainCursor);
        std::swap(m_emptyKeyValue, other.m_emptyKeyValue);
        std::swap(m_retiredKeyValue, other.m_retiredKeyValue);
        std::swap(m_markerKeyCount, other.m_markerKeyCount);
    }

    Array m_table;
    Array m_draining;
    // Entries in each array; the draining array is moved from its first slot on.
    qsizetype m_size = 0;
    qsizetype m_drainingSize = 0;
    std::size_t m_drainCursor = 0;
    // The entries of the two marker keys.
    std::optional<T> m_emptyKeyValue;
    std::optional<T> m_retiredKeyValue;
    qsizetype m_markerKeyCount = 0;
};
