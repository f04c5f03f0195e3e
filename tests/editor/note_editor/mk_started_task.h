#pragma once

#include <QCoreApplication>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Starts a task without waiting for it, so a test can look at what happens while it is
// suspended and at its outcome once it has completed.
template <typename T>
class MkStartedTask
{
public:
    explicit MkStartedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>())
    {
        run(std::move(task), m_state);
    }

    bool done() const { return m_state->done; }
    bool failed() const { return m_state->error != nullptr; }
    std::exception_ptr error() const { return m_state->error; }
    const auto &value() const { return *m_state->value; }

private:
    struct State
    {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    };

    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

// Lets queued signals and finished futures reach their receivers.
inline void mkSettleEvents()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
