// The resident driver process: the driver core over the shared segment file, the lock that
// says the driver is resident, the socket its clients talk to, and the FM timer. One
// thread runs everything from one poll loop, so no lock guards the driver's state and
// nothing ever waits while holding it: a hook call is sent, and its answer is awaited for
// a bounded few milliseconds while the loop goes on serving other requests. The timer
// uses absolute deadlines (timerfd, CLOCK_MONOTONIC), so the tick rate does not drift with
// the time a tick takes.
//
// A program's Changed notices can be narrowed to the bytes it compares (Watch), so a tick
// that only moves the position in the measure wakes nobody. The FM-timer hook is called at
// every tick, except after HookRestTicks ticks in a row that changed nothing a program can
// see: by then the level meters have sunk and nothing is left for the routine to draw, so
// a stopped or paused driver no longer wakes its program; the first change calls it again.
// Then, with nothing left to show and nothing moving, the timer itself stops (the driver
// sleeps, its tick count standing still) until the next request or load: a resident driver
// at rest costs nothing.
//
// The lock is a regular file of the user's, opened without following links; every 100 ms
// (asleep: at each change in the directory, and every 5 s) the driver looks that its path
// still names the file it locked (and locks what is there again if not), that its socket
// is still there (and makes it again if it was removed, or ends if something else stands
// there), and that its machine directory still exists (and ends if not). An install is
// refused while another driver answers on the socket, whatever its lock file became.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/driver_protocol.h"
#include "platform/machine_dir.h"
#include "standin/driver_core/driver_core.h"
#include "standin/pmd/audio_out.h"
#include "standin/pmd/sound_lead.h"
#include "standin/pmd/media_controls.h"
#include "standin/sound/sound_driver.h"

namespace kobri::standin {

// How long a hook call may take before the driver gives up waiting for it (the tick is
// then lost for that routine, as when it re-enters itself).
inline constexpr uint64_t HookWaitNs = 5'000'000;
// Live clients at once (all of one user: no other may connect); a further connection is
// told Busy and closed.
inline constexpr size_t MaxClients = 64;
// A connection that has not said hello by then is closed: silent ones cannot fill the table.
inline constexpr uint64_t HelloWaitNs = 1'000'000'000;

class DriverDaemon final : public MediaActions {
public:
    DriverDaemon(platform::MachineDir dir, DriverOptions options);
    ~DriverDaemon();
    DriverDaemon(const DriverDaemon&) = delete;
    DriverDaemon& operator=(const DriverDaemon&) = delete;

    // Takes the lock (refused when another driver holds it), creates the shared segment and
    // starts listening. `already_resident` tells the refusal apart from other failures.
    bool Setup(std::string& error, bool& already_resident);
    // Runs until removed or signalled (SIGTERM, SIGINT, SIGHUP); then takes the socket and
    // the segment file away and releases the lock.
    void Run();

    // What the desktop's media controls ask (media_controls.h).
    void MediaPlay() override;
    void MediaPause() override;
    void MediaPlayPause() override;
    void MediaStop() override;
    void MediaSeek(int64_t offset_us) override;
    void MediaSetPosition(int64_t position_us) override;
    void MediaSetFadeLevel(uint8_t level) override;
    int64_t MediaPosition() override;

private:
    struct Client {
        int fd = -1;
        uint32_t pid = 0;
        bool wants_changed = false;
        bool greeted = false;
        uint16_t hook_segment = 0;
        uint32_t id = 0;
        uint64_t accepted_ns = 0;
        // Watch: the segment bytes its notices are for, and their values when last told.
        std::vector<driver_protocol::WatchRange> watch;
        std::vector<uint8_t> watched;
    };
    struct PendingHook {
        uint32_t client_id = 0;  // 0: none
        uint32_t sequence = 0;
        uint64_t deadline_ns = 0;
        uint32_t hops = 0;  // programs the tick's call went on to along the chain
    };

    // A 1Ch request whose silent run is under way.
    struct PendingJump {
        uint32_t client_id = 0;  // 0: none
        uint32_t sequence = 0;
        RegisterBlock regs;
    };

    void Accept();
    void RunJumpSlice();
    // The run that times a loaded tune for the media controls, a slice at a time.
    void RunTimingSlice();
    // Replies to the pending 1Ch with `al` (its run ended).
    void AnswerJump(uint8_t al);
    // False when the client must go.
    bool Serve(Client& client);
    void Drop(size_t index);
    void OnTimer();
    void TickOnce(uint64_t now_ns);
    void ArmTimer();
    void NotifyChanged(uint32_t except_id);
    // A driver function called for the media controls, as a program's request would be.
    void MediaRequest(DriverFunction function, uint8_t al = 0, uint16_t dx = 0);
    // The media controls told of the state now; `jumped`: the position moved by a jump.
    void UpdateMedia(bool jumped = false);
    // A load took: the tune's metadata for the media controls.
    void DescribeTune(const std::string& host_path);
    // A watching client's bytes moved since it was last told (and are taken as told).
    bool WatchedChanged(Client& client);
    Client* FindClient(uint32_t id);
    uint16_t FreeHookSegment() const;
    void FillStatus(driver_protocol::StatusReply& status) const;
    void RecordLateness(uint64_t late_ns);
    void Cleanup();
    // Opens and locks pmd.lock, which must be a regular file of our own.
    bool TakeLock(std::string& error, bool& already_resident);
    // The socket bound and listening, its file's identity noted.
    bool Listen(std::string& error);
    // The directory still ours, the lock and the socket still named by their paths.
    void CheckFiles();
    void DropSilent(uint64_t now_ns);
    void CheckFilesWhenDue(uint64_t now_ns);
    // The routine of `from` called one of another program's (a program that hooked the
    // timer after another chains onto its routine): that one is called in its own program,
    // as the tick's call goes on, so every routine of the chain runs at every tick.
    void CallChained(const Client& from, const driver_protocol::HookCall& done, uint32_t hops);
    // A request came: the quiet spell is over, and a sleeping timer starts again.
    void Wake();
    // What the request (function `function`, or a load) did to the music, told to the sound.
    void Heard(uint8_t function);

    platform::MachineDir dir_;
    DriverOptions options_;
    int lock_fd_ = -1;
    bool made_lock_ = false;     // this install created the lock file
    bool made_segment_ = false;  // ... and put pmd.seg in place
    uint64_t lock_device_ = 0, lock_inode_ = 0;
    uint64_t dir_device_ = 0, dir_inode_ = 0;
    uint64_t socket_device_ = 0, socket_inode_ = 0;
    uint64_t next_check_ns_ = 0;
    int listen_fd_ = -1;
    int timer_fd_ = -1;
    int watch_fd_ = -1;  // inotify on the machine directory
    int signal_fd_ = -1;
    uint8_t* segment_ = nullptr;
    int segment_fd_ = -1;  // the sealed memory file behind segment_
    std::unique_ptr<DriverCore> core_;
    std::unique_ptr<sound::SoundDriver> sound_;
    AudioOut audio_;
    std::unique_ptr<SoundLead> lead_;  // while the sound is heard
    std::vector<Client> clients_;
    uint32_t next_client_id_ = 1;
    uint32_t hook_owner_ = 0;  // client id that registered the hook; 0 none
    PendingHook pending_;
    PendingJump jump_;
    uint32_t next_sequence_ = 1;
    uint32_t ticks_ = 0;
    uint32_t quiet_ticks_ = 0;  // ticks in a row that changed nothing a program can see
    bool asleep_ = false;       // the timer stopped after a long quiet spell
    uint64_t base_ns_ = 0;          // deadline origin since the last tempo change
    uint64_t cycles_since_base_ = 0;  // Timer-B counts since then
    uint64_t next_deadline_ns_ = 0;
    uint8_t armed_timer_b_ = 0;     // the tempo the periodic timer runs at
    uint32_t ticks_since_arm_ = 0;
    bool quit_ = false;
    bool socket_missing_ = false;  // the last look found no socket: the next makes it again
    MediaControls media_;
    MediaState media_state_;
    int64_t media_position_us_ = 0;  // at the last update: a smaller one is a restart
    bool timing_ = false;            // the loaded tune's length is being found
    // Of a tune that loops: the measure the counter goes back to, and the one it leaves.
    std::optional<std::pair<uint16_t, uint16_t>> tune_loop_;
    // Tick lateness in 10 us steps up to 40 ms; the last bucket holds the rest.
    std::vector<uint32_t> lateness_ = std::vector<uint32_t>(4001);
    uint32_t late_samples_ = 0;
    uint32_t late_max_us_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace kobri::standin
