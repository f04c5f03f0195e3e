#pragma once

#include <QSet>

// The editor's pointer gesture logic. For now it keeps the pointers that a control inside a
// block took on pointer-down, so that the editor's own gestures leave them alone.
class EditorPointerHandler
{
public:
    void consumePointer(int pointerId) { m_consumedPointers.insert(pointerId); }
    bool isPointerConsumed(int pointerId) const { return m_consumedPointers.contains(pointerId); }
    // A pointer's gesture ended; its id may come back for a new one.
    void releasePointer(int pointerId) { m_consumedPointers.remove(pointerId); }

private:
    QSet<int> m_consumedPointers;
};
