#pragma once

#include <QtGlobal>

#include <atomic>

// The resident size of this process as a guard reads it, so that tests can make memory grow
// without allocating it. Readings may come from any thread.
class MkResidentMemory
{
public:
    virtual ~MkResidentMemory() = default;

    // Bytes resident now; -1 when the system gives no figure.
    virtual qint64 residentBytes() const = 0;

    // The process's own figure (MkMemoryProbe).
    static const MkResidentMemory &system();
};

// For tests: the figure is whatever the test last set.
class MkFakeResidentMemory : public MkResidentMemory
{
public:
    explicit MkFakeResidentMemory(qint64 bytes = 0) : m_bytes(bytes) {}

    qint64 residentBytes() const override { return m_bytes.load(); }
    void setResidentBytes(qint64 bytes) { m_bytes.store(bytes); }

private:
    std::atomic<qint64> m_bytes;
};
