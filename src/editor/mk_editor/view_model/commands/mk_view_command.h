#pragma once

class MkDocumentView;

// One editing operation as an immutable value: the caret moves, selections, copies and every
// change to a note. It reads and changes the document through the view and sets caret and
// selection silently on the view's document view model; the editor facade runs it inside a
// history transaction and notifies afterwards. It may throw.
class MkViewCommand
{
public:
    virtual ~MkViewCommand() = default;

    virtual void execute(MkDocumentView &view) const = 0;

protected:
    MkViewCommand() = default;
    MkViewCommand(const MkViewCommand &) = default;
    MkViewCommand &operator=(const MkViewCommand &) = default;
};
