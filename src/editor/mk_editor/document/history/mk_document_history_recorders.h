#pragma once

#include <memory>

class MkDocumentHistory;
class MkDocumentRootNode;

// Installs on the root the four recorders that turn its tree's mutations into history
// operations. The recorders hold the history weakly: the history's operations keep nodes (and so
// the root) alive, and a strong link back would make every document a cycle that never frees.
void installDocumentHistoryRecorders(MkDocumentRootNode &root,
                                     const std::shared_ptr<MkDocumentHistory> &history);
