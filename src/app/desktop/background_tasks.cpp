#include "background_tasks.h"

#include <QMetaObject>
#include <new>
#include <stdexcept>

namespace kestrium::app {

void TaskControl::post(std::function<void()> call) {
    // The call is queued on the owner, so it runs on the owner's thread, and is dropped with the
    // owner when that goes first. The call keeps the control alive.
    QMetaObject::invokeMethod(
        m_owner,
        [call = std::move(call), self = shared_from_this()] {
            if (!self->m_cancel) call();
        },
        Qt::QueuedConnection);
}

bool TaskControl::callAndWait(std::function<void()> call) {
    if (m_cancel) return false;
    std::lock_guard turn(m_turn);
    {
        std::lock_guard lock(m_mutex);
        m_answer = false;
    }
    post([this, call = std::move(call)] {
        call();
        std::lock_guard lock(m_mutex);
        m_answer = true;
        m_answered.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [&] { return m_answer || m_cancel; });
    return m_answer;
}

void TaskControl::cancel() {
    m_cancel = true;
    std::lock_guard lock(m_mutex);
    m_answered.notify_all();
}

BackgroundTasks::BackgroundTasks(QObject* parent) : QObject(parent) {}

BackgroundTasks::~BackgroundTasks() {
    cancel();
    wait();
}

void BackgroundTasks::start(Work work, Done done) {
    Task& task = m_tasks.emplace_back();
    task.control = std::shared_ptr<TaskControl>(new TaskControl(this));
    task.thread =
        std::thread([this, control = task.control, work = std::move(work), done = std::move(done)] {
            std::exception_ptr failure;
            try {
                work(*control);
            } catch (...) {
                failure = std::current_exception();
            }
            // The thread ends right after this; `finish` joins it. The queued call holds the
            // control, so no later task can be mistaken for this one.
            QMetaObject::invokeMethod(
                this, [this, control, done, failure] { finish(control.get(), done, failure); },
                Qt::QueuedConnection);
        });
}

void BackgroundTasks::cancel() {
    for (Task& task : m_tasks) task.control->cancel();
}

void BackgroundTasks::wait() {
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->thread.joinable()) it->thread.join();
        // A task that was not cancelled still hands back its result through `finish`.
        it = it->control->cancelled() ? m_tasks.erase(it) : std::next(it);
    }
}

void BackgroundTasks::finish(const TaskControl* key, const Done& done,
                             const std::exception_ptr& failure) {
    // A task cancelled and waited for has been forgotten already; its result goes nowhere.
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->control.get() != key) continue;
        if (it->thread.joinable()) it->thread.join();
        const bool cancelled = it->control->cancelled();
        m_tasks.erase(it);
        if (!cancelled) done(failure);
        return;
    }
}

QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return "Unexpected failure";
    }
}

}  // namespace kestrium::app
