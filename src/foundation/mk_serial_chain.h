#pragma once

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

// A queue of asynchronous steps that run one after another in the order they were appended,
// each after the previous one finished, whether it succeeded or failed. A step's error reaches
// only the caller that appended it. The chain may be destroyed while steps are queued; they still
// run.
class MkSerialChain
{
public:
    QCoro::Task<void> append(std::function<QCoro::Task<void>()> step)
    {
        auto finished = std::make_shared<QPromise<void>>();
        finished->start();
        QFuture<void> previous = std::exchange(m_tail, finished->future());
        return run(std::move(previous), std::move(finished), std::move(step));
    }

    // Whether every appended step has finished.
    bool isIdle() const { return m_tail.isFinished(); }

private:
    static QCoro::Task<void> run(QFuture<void> previous, std::shared_ptr<QPromise<void>> finished,
                                 std::function<QCoro::Task<void>()> step)
    {
        if (!previous.isFinished()) {
            co_await previous;
        }
        std::exception_ptr error;
        try {
            co_await step();
        } catch (...) {
            error = std::current_exception();
        }
        finished->finish();
        if (error) {
            std::rethrow_exception(error);
        }
    }

    QFuture<void> m_tail = QtFuture::makeReadyFuture();
};
