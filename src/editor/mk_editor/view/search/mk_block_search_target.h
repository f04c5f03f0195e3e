#pragma once

#include <QList>
#include <QString>

// One searchable text of a top block: the child indexes from the block down to the text node
// that will hold it, and the text searched (the node's content text).
struct MkBlockSearchTarget
{
    QList<int> path;
    QString text;
};
