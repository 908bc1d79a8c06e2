// Work run off the window's thread while the window keeps answering: the counting run, the folder
// scans and drops, the workbook export. Each task runs on a thread of its own; what it hands back
// and what it has to say on the way is delivered on the thread the BackgroundTasks object lives
// on (the window's), never after the task was cancelled, and never after the object has gone.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrium::app {

// What a running task sees of its own state, from any of its threads.
class TaskControl : public std::enable_shared_from_this<TaskControl> {
public:
    // Raised when the task is cancelled: the work should stop at its next look.
    const std::atomic<bool>& cancelFlag() const { return m_cancel; }
    bool cancelled() const { return m_cancel; }

    // Runs `call` on the owner's thread later; dropped when the task is cancelled before it runs.
    void post(std::function<void()> call);
    // Runs `call` on the owner's thread and waits until it has returned (a report the user must
    // read before the work goes on). Callers on several threads of the task take turns. Returns
    // at once, without the call, once the task is cancelled; false then.
    bool callAndWait(std::function<void()> call);

private:
    friend class BackgroundTasks;
    explicit TaskControl(QObject* owner) : m_owner(owner) {}
    void cancel();

    QObject* m_owner;
    std::atomic<bool> m_cancel{false};
    std::mutex m_turn;  // one waiting call at a time
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_answer = false;
};

class BackgroundTasks : public QObject {
    Q_OBJECT
public:
    // `work` runs on its own thread and must touch nothing of the window; what it throws is
    // caught there. `done` runs on this object's thread once the work has returned, with the
    // failure it threw (or none), unless the task was cancelled.
    using Work = std::function<void(TaskControl& control)>;
    using Done = std::function<void(std::exception_ptr failure)>;

    explicit BackgroundTasks(QObject* parent = nullptr);
    // Cancels the tasks and waits for their threads: work that does not look at its flag is
    // waited for to its end.
    ~BackgroundTasks() override;

    void start(Work work, Done done);
    // Whether a task has not yet been handed back (its `done` has not run, and it was not
    // cancelled and waited for).
    bool running() const { return !m_tasks.empty(); }
    // Raises the cancel flag of every task under way and releases one waiting in callAndWait;
    // nothing of these tasks is delivered afterwards. Does not wait.
    void cancel();
    // Waits for the threads of every task under way; a cancelled task is then forgotten.
    void wait();

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<TaskControl> control;
    };
    void finish(const TaskControl* key, const Done& done, const std::exception_ptr& failure);

    std::list<Task> m_tasks;
};

// The text a report shows for what a task threw.
QString failureText(const std::exception_ptr& failure);

}  // namespace kestrium::app
