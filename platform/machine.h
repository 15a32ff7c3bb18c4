// The virtual PC-98: memory, ports, the vector table and the native routines behind it,
// the interrupt lock, and the idle point where time passes.
//
// Services (BIOS, DOS, EMS, the drivers) and the program's own interrupt-time routines
// are native routines placed at far addresses; the vector table holds those addresses
// like any other, so `Intr` simply calls whatever the table points at. An address that
// holds no routine behaves like a bare IRET.
//
// Two modes. Deterministic (tests): one thread; time is a virtual clock that advances by
// one step at every idle point, where idle tasks run (device timers, the in-process
// driver's ticks) and pending interrupts are delivered; a step budget ends a runaway test
// with a message instead of hanging it. Host: the idle point blocks until something can
// have changed, and interrupts arrive on their own thread, under the interrupt lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/address_map.h"
#include "platform/memory.h"
#include "platform/port_bus.h"
#include "platform/register_block.h"

namespace kobri::platform {

enum class MachineMode { Deterministic, Host };

class Machine {
public:
    using Routine = std::function<void(RegisterBlock&)>;
    using IdleTask = std::function<void()>;

    explicit Machine(MachineMode mode);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineMode mode() const { return mode_; }
    bool deterministic() const { return mode_ == MachineMode::Deterministic; }
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    PortBus& ports() { return ports_; }

    // --- vectors and routines -------------------------------------------------------
    FarPointer GetVector(uint8_t n) const { return memory_.ReadFarPointer(uint32_t{n} * 4); }
    void SetVector(uint8_t n, FarPointer p) { memory_.WriteFarPointer(uint32_t{n} * 4, p); }
    // Places a native routine at `at`; the bytes around it in memory stay the caller's to
    // set (signatures the program inspects).
    void PlaceRoutine(FarPointer at, Routine routine);
    void RemoveRoutine(FarPointer at);
    bool HasRoutine(FarPointer at) const;
    // Software interrupt: call the routine vector n points at.
    void Intr(uint8_t n, RegisterBlock& regs);
    // Far call to a routine; an address with none does nothing, and is kept for this
    // thread's TakeUnplacedCall (a routine of another program's, which only the resident
    // driver can reach).
    void CallFar(FarPointer at, RegisterBlock& regs);
    // The last far call of this thread to an address with no routine since the last take,
    // 0:0 when none; taking it clears it.
    static FarPointer TakeUnplacedCall();
    // The routine the program hooked to the resident driver's timer has something to draw
    // again after standing still of its own accord (the meters resumed after a child): a
    // driver that stopped calling it for a quiet spell calls it again. The driver client
    // listens; without one it does nothing.
    void ResumeHookCalls();
    void SetHookResumeListener(std::function<void()> listener);
    // The segment of the routines the program registers with the resident driver (the
    // FM-timer hook): the program segment, or, once attached to a resident driver, the one
    // that driver gave this process, since its hook calls go to the process whose segment
    // the routine is in.
    uint16_t hook_segment() const { return hook_segment_.load(std::memory_order_relaxed); }
    void set_hook_segment(uint16_t segment) { hook_segment_.store(segment, std::memory_order_relaxed); }

    // --- the interrupt lock ---------------------------------------------------------
    // CLI/STI. Nests. Interrupt delivery takes the same lock, so a handler never runs
    // while the program has interrupts disabled.
    void DisableInterrupts();
    void RestoreInterrupts();
    bool InterruptsDisabled() const;
    // Hardware interrupt request for `vector`, from any thread. Delivered at the next idle
    // point (deterministic) or by the interrupt thread (host), never while disabled.
    void RequestInterrupt(uint8_t vector);
    // Delivers pending interrupts now if interrupts are enabled. The host interrupt
    // thread and the deterministic idle point call this.
    void DeliverPendingInterrupts();
    // The interrupt-acknowledge cycle: called under the interrupt lock just before a
    // requested vector is delivered. An interrupt controller uses it to move the request
    // into service, or to drop it (answer false) when its line was masked meanwhile.
    using Acknowledge = std::function<bool(uint8_t vector)>;
    void SetAcknowledge(Acknowledge acknowledge) { acknowledge_ = std::move(acknowledge); }
    // Host mode: the thread that delivers hardware interrupts. Started by the host back
    // end; stopped (and joined) before the machine goes.
    void StartInterruptThread();
    void StopInterruptThread();

    // --- time and the idle point ----------------------------------------------------
    // Microseconds since the machine started (virtual in deterministic mode).
    uint64_t NowUs() const;
    // INT 28h and every wait loop of the program end up here. What the program drew is
    // presented here (Memory's shown planes): in host mode when the idle point is about to
    // wait, or when a program that never waits has kept it back for a frame's time; in
    // deterministic mode at every idle point.
    void Idle();
    // The program's text planes shown now (interrupts off for the copy).
    void PresentText();
    static constexpr uint64_t PresentBoundUs = 16'000;
    // INT 28h: the idle point of a main-loop pass, which waits for nothing in particular.
    // Idle tasks can tell it from a wait loop's (the bus mouse asks for a service at a
    // wait loop's idle point, where the program may be waiting for its handshake).
    void DosIdle();
    bool in_dos_idle() const { return in_dos_idle_; }

    // Host mode: the bytes of memory (the driver's fields the program compares) whose
    // change makes a notice from the resident driver worth waking the idle point for.
    // Nothing watched: every notice wakes. A range with `from` counts a change only to a
    // value of at least `from` (the position in the measure, whose every tick would
    // otherwise wake a program waiting for one tick of it).
    struct WatchRange {
        uint32_t linear = 0;
        uint16_t bytes = 0;
        uint16_t from = 0;
    };
    void SetDriverWatch(std::vector<WatchRange> ranges);
    // The driver client hears of every new watch (so the driver sends only the notices it
    // asks for); empty to stop.
    using WatchListener = std::function<void(const std::vector<WatchRange>&)>;
    void SetDriverWatchListener(WatchListener listener);
    // The driver client's question at each notice: a watched byte differs from what the
    // last question saw (always true while nothing is watched).
    bool DriverChangeMatters();
    // Something that can have changed state happened (host input, a mouse interrupt, a
    // driver tick): an idle point blocked in host mode returns.
    void Wake();
    // A Wake that no idle point has taken yet (so the next one returns at once; in
    // deterministic mode an idle point takes it too).
    bool wake_pending() const;
    // Host mode: the idle point returns by this time at the latest (an escape timeout,
    // a GRPH release). Zero clears it.
    void SetDeadlineUs(uint64_t at_us);
    // Tasks run at every idle point, in order of registration (deterministic device
    // timers, the in-process driver's clock).
    int AddIdleTask(IdleTask task);
    void RemoveIdleTask(int id);

    // --- deterministic mode -----------------------------------------------------------
    uint64_t idle_step_us() const { return idle_step_us_; }
    void set_idle_step_us(uint64_t us) { idle_step_us_ = us; }
    // After this many idle points the budget handler is called once and a host quit is
    // requested, so every wait returns and the program reaches its shutdown.
    void SetStepBudget(uint64_t idle_points, std::function<void(const std::string&)> on_exhausted);
    uint64_t idle_points() const { return idle_points_; }

    // --- host quit ----------------------------------------------------------------------
    // SIGINT, SIGTERM, SIGHUP, the end of terminal input: every wait of the program
    // returns from now on.
    void RequestHostQuit();
    bool HostQuitRequested() const { return host_quit_.load(std::memory_order_acquire); }

private:
    void WaitHost();

    const MachineMode mode_;
    Memory memory_;
    PortBus ports_;

    mutable std::mutex routines_mutex_;
    std::mutex hook_resume_mutex_;
    std::function<void()> hook_resume_listener_;
    std::unordered_map<uint32_t, Routine> routines_;

    std::recursive_mutex interrupt_lock_;
    std::atomic<int> interrupt_depth_ = 0;
    std::mutex pending_mutex_;
    std::deque<uint8_t> pending_;
    std::atomic<bool> any_pending_ = false;
    std::condition_variable pending_cv_;
    std::thread interrupt_thread_;
    Acknowledge acknowledge_;
    bool stop_interrupts_ = false;

    std::vector<std::pair<int, IdleTask>> idle_tasks_;
    int next_idle_task_ = 1;
    uint64_t clock_us_ = 0;
    uint64_t idle_step_us_ = 1000;
    uint64_t idle_points_ = 0;
    uint64_t step_budget_ = 0;
    bool budget_reported_ = false;
    std::function<void(const std::string&)> on_budget_exhausted_;

    mutable std::mutex wake_mutex_;
    std::condition_variable wake_cv_;
    uint64_t wake_seq_ = 0;
    uint64_t seen_seq_ = 0;
    std::atomic<uint64_t> deadline_us_ = 0;
    std::atomic<bool> host_quit_ = false;
    std::atomic<uint16_t> hook_segment_ = address_map::ProgramSegment;
    bool in_dos_idle_ = false;
    std::mutex watch_mutex_;
    std::vector<WatchRange> watch_;
    std::vector<uint8_t> watched_bytes_;
    WatchListener watch_listener_;
    uint64_t host_start_ns_ = 0;
    uint64_t held_since_us_ = 0;  // an idle point first kept the drawing back; 0 none
};

// RAII form of PUSHF/CLI ... POPF.
class InterruptsOff {
public:
    explicit InterruptsOff(Machine& m) : machine_(m) { machine_.DisableInterrupts(); }
    ~InterruptsOff() { machine_.RestoreInterrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    Machine& machine_;
};

}  // namespace kobri::platform
