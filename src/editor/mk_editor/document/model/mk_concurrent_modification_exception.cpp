/*
 * Puts the id of the node whose children changed into the message of a state exception.
 */
#include "editor/mk_editor/document/model/mk_concurrent_modification_exception.h"

MkConcurrentModificationException::MkConcurrentModificationException(const QString &nodeId)
    : MkStateException(QStringLiteral("Concurrent modification during iteration: children of \"")
                       + nodeId + QStringLiteral("\"."))
{
}
