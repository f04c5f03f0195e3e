#pragma once

// One document action bound to its context and position, as a resolver hands it out: the keys
// and menus test and run it without knowing the document type behind it.
class MkDocActionHandle
{
public:
    virtual ~MkDocActionHandle() = default;

    // False while the context is not editing or the action's own test refuses its position.
    virtual bool isEnabled() const = 0;
    // False when not enabled; otherwise runs the action's command and answers true.
    virtual bool invoke() = 0;
};
