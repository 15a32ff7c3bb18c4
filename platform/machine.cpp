/*
 * Drives the virtual machine: calls to native routines, delivery of interrupts and the idle point
 * where the program waits. Requests are queued from any thread, then handled one vector at a time
 * under the interrupt lock, through the vector table and CallFar. Idle runs the tasks and presents
 * text, then delivers the queue itself in deterministic mode or, in host mode, sleeps until the
 * wake count moves. The small mutexes are released before callbacks run, because a callback may
 * come back into the machine.
 */
#include "platform/machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/fatal.h"

namespace kobri::platform {

namespace {

// CLI depth of the calling thread: the program's main thread, the interrupt thread and a
// driver-hook thread each have their own, so asking "are interrupts disabled here?"
// answers for the caller only.
thread_local int t_cli_depth = 0;
// The last far call of this thread that found no routine (Machine::TakeUnplacedCall).
thread_local FarPointer t_unplaced_call = {};

uint64_t SteadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A runaway test gets this many idle points after its budget before we give up on it
// reaching its shutdown and abort with the message.
constexpr uint64_t BudgetGrace = 100000;

}  // namespace

Machine::Machine(MachineMode mode) : mode_(mode), host_start_ns_(SteadyNs()) {}

Machine::~Machine() { StopInterruptThread(); }

void Machine::StartInterruptThread() {
    if (deterministic() || interrupt_thread_.joinable()) return;
    stop_interrupts_ = false;
    interrupt_thread_ = std::thread([this] {
        for (;;) {
            {
                std::unique_lock lock(pending_mutex_);
                pending_cv_.wait(lock, [&] { return stop_interrupts_ || !pending_.empty(); });
                if (stop_interrupts_) return;
            }
            // The pending lock is released by now: delivery takes it again for each vector, and a
            // plain mutex locked twice by one thread would hang.
            DeliverPendingInterrupts();
        }
    });
}

// The caller must not hold the interrupt lock: the thread may be waiting for it to deliver a
// vector, and the join would never end.
void Machine::StopInterruptThread() {
    if (!interrupt_thread_.joinable()) return;
    {
        std::lock_guard lock(pending_mutex_);
        // Set under the mutex so the change cannot fall between the thread's test of its condition
        // and its sleep, where the notify would be lost.
        stop_interrupts_ = true;
    }
    pending_cv_.notify_all();
    interrupt_thread_.join();
}

void Machine::PlaceRoutine(FarPointer at, Routine routine) {
    std::lock_guard lock(routines_mutex_);
    routines_[at.Linear()] = std::move(routine);
}

void Machine::RemoveRoutine(FarPointer at) {
    std::lock_guard lock(routines_mutex_);
    routines_.erase(at.Linear());
}

bool Machine::HasRoutine(FarPointer at) const {
    std::lock_guard lock(routines_mutex_);
    return routines_.count(at.Linear()) != 0;
}

void Machine::Intr(uint8_t n, RegisterBlock& regs) { CallFar(GetVector(n), regs); }

void Machine::CallFar(FarPointer at, RegisterBlock& regs) {
    // An unordered_map keeps its elements in place when it grows, so this pointer stays good if
    // another routine is placed meanwhile. Erasing or replacing this very entry must wait until
    // its call has returned.
    const Routine* routine = nullptr;
    {
        std::lock_guard lock(routines_mutex_);
        auto it = routines_.find(at.Linear());
        if (it != routines_.end()) routine = &it->second;
    }
    // Routines are placed at start-up and removed only when their owner goes; the call
    // runs outside the table lock so a routine may itself raise interrupts.
    if (routine) (*routine)(regs);
    else t_unplaced_call = at;
}

FarPointer Machine::TakeUnplacedCall() {
    const FarPointer at = t_unplaced_call;
    t_unplaced_call = {};
    return at;
}

void Machine::ResumeHookCalls() {
    std::function<void()> listener;
    {
        std::lock_guard lock(hook_resume_mutex_);
        listener = hook_resume_listener_;
    }
    if (listener) listener();
}

void Machine::SetHookResumeListener(std::function<void()> listener) {
    std::lock_guard lock(hook_resume_mutex_);
    hook_resume_listener_ = std::move(listener);
}

void Machine::DisableInterrupts() {
    if (!deterministic()) interrupt_lock_.lock();
    ++t_cli_depth;
    interrupt_depth_.fetch_add(1, std::memory_order_relaxed);
}

void Machine::RestoreInterrupts() {
    if (t_cli_depth <= 0) {
        Fatal("machine: interrupts restored more often than disabled");
    }
    --t_cli_depth;
    interrupt_depth_.fetch_sub(1, std::memory_order_relaxed);
    if (!deterministic()) interrupt_lock_.unlock();
}

bool Machine::InterruptsDisabled() const { return t_cli_depth > 0; }

void Machine::RequestInterrupt(uint8_t vector) {
    {
        std::lock_guard lock(pending_mutex_);
        pending_.push_back(vector);
        any_pending_.store(true, std::memory_order_release);
    }
    pending_cv_.notify_one();
}

void Machine::DeliverPendingInterrupts() {
    // A handler that gets here has interrupts disabled and leaves at once, so handlers do not
    // nest; what it requests stays queued for the loop already running.
    if (InterruptsDisabled() || !any_pending_.load(std::memory_order_acquire)) return;
    for (;;) {
        uint8_t vector = 0;
        {
            std::lock_guard lock(pending_mutex_);
            if (pending_.empty()) {
                any_pending_.store(false, std::memory_order_release);
                return;
            }
            vector = pending_.front();
            pending_.pop_front();
        }
        // Taken after the pending lock is released, so other threads can queue requests while a
        // handler runs. It ends with each turn of the loop, which lets the program in between two
        // handlers.
        InterruptsOff cli(*this);
        if (acknowledge_ && !acknowledge_(vector)) continue;
        Memory::InterruptTime at_interrupt_time;
        RegisterBlock regs;
        Intr(vector, regs);
    }
}

uint64_t Machine::NowUs() const {
    if (deterministic()) return clock_us_;
    return (SteadyNs() - host_start_ns_) / 1000;
}

// Ids count up from 1 and are not reused. Idle walks the same vector, so a task must not add or
// remove tasks while it runs.
int Machine::AddIdleTask(IdleTask task) {
    idle_tasks_.emplace_back(next_idle_task_, std::move(task));
    return next_idle_task_++;
}

void Machine::RemoveIdleTask(int id) {
    std::erase_if(idle_tasks_, [id](const auto& entry) { return entry.first == id; });
}

void Machine::SetStepBudget(uint64_t idle_points, std::function<void(const std::string&)> on_exhausted) {
    // The budget counts from now: with 500 idle points passed, a budget of 1000 runs out at 1500.
    // A sum of 0 means no budget.
    step_budget_ = idle_points_ + idle_points;
    budget_reported_ = false;
    on_budget_exhausted_ = std::move(on_exhausted);
}

void Machine::Idle() {
    ++idle_points_;
    if (deterministic()) {
        PresentText();
        // The clock moves before the tasks so they see the new time, and delivery follows them so
        // an interrupt requested by a task arrives at this same idle point.
        clock_us_ += idle_step_us_;
        for (auto& [id, task] : idle_tasks_) task();
        DeliverPendingInterrupts();
        {
            std::lock_guard lock(wake_mutex_);
            seen_seq_ = wake_seq_;
        }
        if (step_budget_ != 0 && idle_points_ >= step_budget_) {
            if (!budget_reported_) {
                budget_reported_ = true;
                std::string message = "step budget exhausted after " + std::to_string(idle_points_) +
                                      " idle points: the program is waiting for something that never comes";
                if (on_budget_exhausted_) on_budget_exhausted_(message);
                RequestHostQuit();
            } else if (idle_points_ >= step_budget_ + BudgetGrace) {
                Fatal("machine: still running long after the step budget; giving up");
            }
        }
        return;
    }
    for (auto& [id, task] : idle_tasks_) task();
    // A pass that ends here and a wait that begins show what was drawn; an idle point that
    // returns at once (a command's next pass, which draws what it asked for) leaves it to
    // the next one, unless a frame's time has gone by.
    if (memory_.TextUnpresented()) {
        const uint64_t now = NowUs();
        if (held_since_us_ == 0) held_since_us_ = now;
        // If drawing was first held at 40,000 microseconds, passes that keep finding a wake
        // pending leave it held until 56,000, when it is shown regardless.
        if (!wake_pending() || now - held_since_us_ >= PresentBoundUs) PresentText();
    }
    WaitHost();
}

void Machine::PresentText() {
    held_since_us_ = 0;
    if (!memory_.TextUnpresented()) return;
    InterruptsOff cli(*this);
    memory_.PresentText();
}

void Machine::DosIdle() {
    in_dos_idle_ = true;
    Idle();
    in_dos_idle_ = false;
}

void Machine::SetDriverWatch(std::vector<WatchRange> ranges) {
    WatchListener listener;
    {
        std::lock_guard lock(watch_mutex_);
        watch_ = std::move(ranges);
        watched_bytes_.clear();
        for (const WatchRange& r : watch_)
            for (uint16_t k = 0; k < r.bytes; ++k) watched_bytes_.push_back(memory_.ReadByte(r.linear + k));
        listener = watch_listener_;
        if (listener) ranges = watch_;
    }
    if (listener) listener(ranges);
}

void Machine::SetDriverWatchListener(WatchListener listener) {
    std::vector<WatchRange> ranges;
    {
        std::lock_guard lock(watch_mutex_);
        watch_listener_ = std::move(listener);
        if (!watch_listener_ || watch_.empty()) return;
        ranges = watch_;
        listener = watch_listener_;
    }
    listener(ranges);
}

bool Machine::DriverChangeMatters() {
    std::lock_guard lock(watch_mutex_);
    if (watch_.empty()) return true;
    bool changed = false;
    size_t i = 0;
    for (const WatchRange& r : watch_)
        for (uint16_t k = 0; k < r.bytes; ++k, ++i) {
            const uint8_t now = memory_.ReadByte(r.linear + k);
            if (now != watched_bytes_[i]) {
                // Recorded even when the change does not count, and without leaving the loop
                // early, so the next question compares with current values. With `from` 10, a step
                // from 9 to 3 is noted silently, and 3 to 12 counts.
                watched_bytes_[i] = now;
                if (now >= r.from) changed = true;
            }
        }
    return changed;
}

void Machine::WaitHost() {
    using namespace std::chrono;
    // Every change the program waits for wakes the idle point (input, the mouse's service,
    // the driver's notices, deadlines); the bound only guards against a wake-up lost.
    constexpr uint64_t SafetyBoundUs = 5'000'000;
    std::unique_lock lock(wake_mutex_);
    const uint64_t now = NowUs();
    uint64_t until = now + SafetyBoundUs;
    const uint64_t deadline = deadline_us_.load(std::memory_order_relaxed);
    // At 2,000,000 a deadline of 2,300,000 gives a wait of 300,000 microseconds. One already
    // passed gives zero, again and again until the deadline is changed or cleared.
    if (deadline != 0 && deadline < until) until = deadline > now ? deadline : now;
    // A wake that came while the tasks ran has already made the two counts differ, so this returns
    // at once. Taking the current count afterwards folds several wakes into one return.
    wake_cv_.wait_for(lock, microseconds(until - now),
                      [&] { return wake_seq_ != seen_seq_ || HostQuitRequested(); });
    seen_seq_ = wake_seq_;
}

void Machine::Wake() {
    {
        std::lock_guard lock(wake_mutex_);
        ++wake_seq_;
    }
    if (!deterministic()) wake_cv_.notify_all();
}

bool Machine::wake_pending() const {
    std::lock_guard lock(wake_mutex_);
    return wake_seq_ != seen_seq_;
}

void Machine::SetDeadlineUs(uint64_t at_us) {
    // Stored before the wake: a wait under way has already fixed its end, so it has to return for
    // the next one to pick up the new deadline.
    deadline_us_.store(at_us, std::memory_order_relaxed);
    Wake();
}

void Machine::RequestHostQuit() {
    host_quit_.store(true, std::memory_order_release);
    if (!deterministic()) {
        {
            std::lock_guard lock(wake_mutex_);
            // The count changes under the mutex after the flag is set, so a waiter either sees the
            // quit in its test or is already asleep when notified.
            ++wake_seq_;
        }
        wake_cv_.notify_all();
    }
}

}  // namespace kobri::platform
