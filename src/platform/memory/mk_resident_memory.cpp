/*
 * Connects the resident memory interface to the live process figure; the shared reader stores
 * nothing and asks the probe at each call.
 */
#include "platform/memory/mk_resident_memory.h"

#include "platform/memory/mk_memory_probe.h"

namespace {

class MkSystemResidentMemory : public MkResidentMemory
{
public:
    qint64 residentBytes() const override { return MkMemoryProbe::residentBytes(); }
};

} // namespace

const MkResidentMemory &MkResidentMemory::system()
{
    static const MkSystemResidentMemory memory;
    return memory;
}
