#pragma once

// One undoable mutation of a document tree, replayed by the undo history.
class MkDocumentOperation
{
public:
    virtual ~MkDocumentOperation() = default;
    virtual void undo() = 0;
    virtual void redo() = 0;
};
