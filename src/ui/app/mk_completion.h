#pragma once

#include <QObject>

#include <functional>

// A signal that fires at most once, for "the first frame was drawn" and "the workspace was
// restored": callers that come late still learn of it. Shared by std::shared_ptr between the
// start-up sequence and the views that wait for it.
class MkCompletion final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCompleted() const { return m_completed; }

    // Completes unless it already has; later calls do nothing.
    void complete();

    // Calls `callback` once it has completed: at once when it already has, else on
    // completion, unless `context` is gone by then.
    void whenCompleted(QObject *context, std::function<void()> callback);

Q_SIGNALS:
    void completed();

private:
    bool m_completed = false;
};
