#pragma once

#include <QObject>

// A change notifier of its own: the document view keeps one per section and per top block that
// a section view listens to, and one for overlays. Deleting it ends every connection to it.
class MkContentChangeNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
