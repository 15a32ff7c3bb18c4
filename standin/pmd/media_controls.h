// The resident driver on the desktop's media controls: the MPRIS interfaces
// (org.mpris.MediaPlayer2 and its .Player) on the user's session bus, so the media keys,
// the desktop's media widget and `playerctl` reach the music that goes on after kobri ends.
//
// It runs on the driver's own poll loop: the bus connection's descriptor is polled with the
// others, nothing is done between messages, and a change is sent only when the driver's
// state moved (the daemon hands over its state after every request and every tick that
// changed something; equal states send nothing).
//
// Choices of ours:
// - The name is org.mpris.MediaPlayer2.kobri; when another driver of the same user (another
//   machine directory) holds it, org.mpris.MediaPlayer2.kobri.instance<pid>, as MPRIS asks
//   of a second instance of one player. No bus, or one that refuses: said in `pmd --status`,
//   and the driver plays on as before.
// - Play while playing does nothing (MPRIS's rule); otherwise Play, Pause, PlayPause and
//   Stop are the driver functions the program's own controls use (resume 1Bh when paused,
//   else start 00h; pause 1Ah; stop 01h).
// - Seek and SetPosition move by whole measures, as fast-forward and rewind do (function 1Ch,
//   then every part unmasked): the offset in measures of the current length at the current
//   tempo, rounded, at least one for any non-zero offset; past the last measure of a tune
//   that loops the target comes round into the loop, as the measure counter does. Position
//   is the playing time since the tune started (the Timer-B counts the sequencer ran), so
//   it follows tempo changes and jumps.
// - Volume is the overall volume (function 08h's volume-down v, 0 loudest): 1 - v / 255.
// - mpris:length is the playing time of a tune that comes to an end by itself (a silent run
//   after the load, in slices between the ticks, for up to an hour of music; the length is
//   sent once known); a tune that loops for ever has none.
// - The memos are Shift-JIS: sent as UTF-8, control bytes as blanks. The arranger goes out
//   as xesam:composer only where it differs from the composer (xesam:artist).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kobri::standin {

enum class MediaStatus : uint8_t { Stopped, Playing, Paused };

// What the desktop is shown: the driver's state at its last change.
struct MediaState {
    MediaStatus status = MediaStatus::Stopped;
    uint32_t track = 0;      // a new number at every load; 0 nothing loaded
    std::string title;       // UTF-8
    std::string artist;
    std::string arranger;
    std::string url;         // file:// URL of the tune, empty when unknown
    int64_t length_us = -1;  // -1: none (loops for ever, or nothing loaded)
    uint8_t fade_level = 0;  // function 08h: 0 loudest ... 255 silent
    bool operator==(const MediaState&) const = default;
};

// What the desktop asks of the driver; the daemon carries it out as the program's controls do.
class MediaActions {
public:
    virtual ~MediaActions() = default;
    virtual void MediaPlay() = 0;
    virtual void MediaPause() = 0;
    virtual void MediaPlayPause() = 0;
    virtual void MediaStop() = 0;
    virtual void MediaSeek(int64_t offset_us) = 0;
    virtual void MediaSetPosition(int64_t position_us) = 0;
    virtual void MediaSetFadeLevel(uint8_t level) = 0;
    virtual int64_t MediaPosition() = 0;  // microseconds since the tune started
};

// A memo's Shift-JIS bytes as UTF-8, control bytes as blanks.
std::string MemoToUtf8(const std::string& sjis);
// A file:// URL of an absolute host path (bytes outside the unreserved set %-escaped).
std::string FileUrl(const std::string& path);

class MediaControls {
public:
    MediaControls();
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // Connects to the session bus and asks for the name. False when there is no bus to use;
    // description() says why either way.
    bool Open(MediaActions& actions);
    // What `pmd --status` says: the name taken, or why there is none.
    const std::string& description() const { return description_; }

    // For the poll loop: the descriptor (-1 none), the events to wait for, and how long the
    // bus may wait before Process must run (-1 for ever).
    int fd() const;
    short events() const;
    int timeout_ms() const;
    // Handles what arrived (and what is due); a lost bus is closed and said.
    void Process();

    // The driver's state now: what changed goes out as PropertiesChanged.
    void Update(const MediaState& state);
    // The position jumped (a seek, a jump to a measure, a restart).
    void Seeked(int64_t position_us);

    // Used by the bus's handlers.
    struct Bus;

private:
    std::unique_ptr<Bus> bus_;
    std::string description_ = "off (no session bus support built in)";
};

}  // namespace kobri::standin
