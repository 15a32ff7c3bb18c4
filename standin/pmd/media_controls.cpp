/*
 * Publishes a player object on the session bus through sd-bus and turns bus calls into
 * MediaActions calls. Open connects, registers two tables of handlers and sends the name request;
 * the answer and later calls are handled inside Process, which the poll loop must run when fd,
 * events or timeout_ms say so. Property reads are answered from the MediaState that Update stored
 * last, except the position, which is asked of MediaActions at each read. Handlers reach all of
 * this through one heap-held Bus; when the connection is lost it is destroyed and the other
 * methods become idle. Without sd-bus, only the two text helpers do work and the class is stubs.
 */
#include "standin/pmd/media_controls.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/sjis_utf8.h"

#if KOBRI_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace kobri::standin {

std::string MemoToUtf8(const std::string& sjis) {
    // A byte below 20h is never the second byte of a double-byte character: blanking them
    // first keeps every character whole.
    std::string clean = sjis;
    // The cast matters where char is signed: a Shift-JIS lead byte such as 83h would be negative,
    // compare below 20h and be blanked.
    for (char& c : clean)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
    return platform::SjisToUtf8String(clean);
}

std::string FileUrl(const std::string& path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path) {
        // Taken as unsigned so that the shift below yields an index of 0 to 15 even for bytes from
        // 80h up. Byte 83h becomes %83 (8, then 3) and a blank becomes %20; the slash stays plain
        // so the path keeps its parts.
        const auto c = static_cast<uint8_t>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += ch;
        } else {
            url += '%';
            url += Hex[c >> 4];
            url += Hex[c & 15];
        }
    }
    return url;
}

#if !KOBRI_HAVE_SDBUS

// The stub still needs a complete Bus, because the unique_ptr in the class must be able to delete
// one. The answers mean "nothing to poll, no deadline", and the description keeps its initial
// text.
struct MediaControls::Bus {};
MediaControls::MediaControls() = default;
MediaControls::~MediaControls() = default;
bool MediaControls::Open(MediaActions&) { return false; }
int MediaControls::fd() const { return -1; }
short MediaControls::events() const { return 0; }
int MediaControls::timeout_ms() const { return -1; }
void MediaControls::Process() {}
void MediaControls::Update(const MediaState&) {}
void MediaControls::Seeked(int64_t) {}

#else

namespace {

constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* BusName = "org.mpris.MediaPlayer2.kobri";
constexpr const char* NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// sd-bus's request-name results.
constexpr uint32_t PrimaryOwner = 1;
constexpr uint32_t AlreadyOwner = 4;

}  // namespace

// What the bus handlers share. Its raw address is given to sd-bus as userdata, so an object must
// never move once registered; description points into the MediaControls that owns it, which cannot
// be copied.
struct MediaControls::Bus {
    sd_bus* bus = nullptr;
    sd_bus_slot* root_slot = nullptr;
    sd_bus_slot* player_slot = nullptr;
    sd_bus_slot* name_slot = nullptr;
    MediaActions* actions = nullptr;
    MediaState state;
    bool instance_name_tried = false;
    std::string* description = nullptr;

    ~Bus() { Close(); }
    // The slots go first: dropping name_slot cancels a name request still unanswered, so
    // NameAnswered cannot be called with a Bus that is gone. Null slots are accepted by sd-bus,
    // and the cleared pointers make a second Close harmless. Closing the bus flushes queued
    // messages.
    void Close() {
        sd_bus_slot_unref(name_slot);
        sd_bus_slot_unref(player_slot);
        sd_bus_slot_unref(root_slot);
        name_slot = player_slot = root_slot = nullptr;
        if (bus) sd_bus_flush_close_unref(bus);
        bus = nullptr;
    }
    // The load number makes the path, so load 3 is /org/kobri/track/3 and a path from an earlier
    // load no longer matches. SetPosition relies on this to tell stale requests.
    std::string TrackPath() const {
        return state.track ? "/org/kobri/track/" + std::to_string(state.track) : std::string(NoTrack);
    }
    void RequestName(const std::string& name);
};

namespace {

MediaControls::Bus& Of(void* userdata) { return *static_cast<MediaControls::Bus*>(userdata); }

// Answers with an empty success reply and touches nothing; the matching CanQuit, CanRaise,
// CanGoNext and CanGoPrevious properties are false.
int ReplyNothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int GetFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}
int GetTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}
int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "KOBRI");
}
int GetNoStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The 0 is the element count: an empty array, with no string arguments following.
    return sd_bus_message_append(reply, "as", 0);
}
int GetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // Indexed by the value of MediaStatus, so the order must stay that of the enum: 0 Stopped, 1
    // Playing, 2 Paused.
    static constexpr const char* Names[] = {"Stopped", "Playing", "Paused"};
    return sd_bus_message_append(reply, "s", Names[static_cast<int>(Of(userdata).state.status)]);
}

int GetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // The level counts downwards: 0 gives 1.0, 51 gives 204 / 255 = 0.8, and 255 gives 0.
    return sd_bus_message_append(reply, "d", (255 - Of(userdata).state.fade_level) / 255.0);
}

int SetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    double volume = 0;
    const int r = sd_bus_message_read(value, "d", &volume);
    if (r < 0) return r;
    // A NaN would pass both comparisons of the clamp and reach lround, whose result is then
    // unspecified. Such a value is accepted without effect, not answered with an error.
    if (!std::isfinite(volume)) return 0;
    volume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    // The inverse of GetVolume: 0.8 * 255 rounds to 204, giving level 51. The clamp above keeps
    // the result within 0 to 255, so the cast loses nothing. The stored state is not changed here;
    // reads show the new level once Update has brought it.
    Of(userdata).actions->MediaSetFadeLevel(static_cast<uint8_t>(255 - std::lround(volume * 255)));
    return 0;
}

int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // The argument is variadic, so its type must be exactly the 64-bit integer that "x" reads.
    return sd_bus_message_append(reply, "x", static_cast<int64_t>(Of(userdata).actions->MediaPosition()));
}

// One entry of an a{sv}: the key and a variant of one basic value or an array of strings.
int AppendEntry(sd_bus_message* m, const char* key, char type, const void* value) {
    // A one-letter signature with its terminating zero, as the variant container needs. Each later
    // step runs only while r is not negative, so the first error is what the caller gets.
    const char contents[2] = {type, 0};
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', contents);
    // For 's' and 'o' the value is the character pointer itself; for 'x' it is a pointer to the
    // int64_t.
    if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}
int AppendStringList(sd_bus_message* m, const char* key, const std::string& value) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    // The 1 is the element count: the artist and composer fields are lists of strings, even for a
    // single name.
    if (r >= 0) r = sd_bus_message_append(m, "v", "as", 1, value.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const MediaControls::Bus& bus = Of(userdata);
    const MediaState& s = bus.state;
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    const std::string track = bus.TrackPath();
    // The track id is sent even with nothing loaded, then as the NoTrack path; the other entries
    // need a loaded tune.
    if (r >= 0) r = AppendEntry(reply, "mpris:trackid", 'o', track.c_str());
    if (s.track != 0) {
        if (r >= 0 && !s.title.empty()) r = AppendEntry(reply, "xesam:title", 's', s.title.c_str());
        if (r >= 0 && !s.artist.empty()) r = AppendStringList(reply, "xesam:artist", s.artist);
        if (r >= 0 && !s.arranger.empty() && s.arranger != s.artist)
            r = AppendStringList(reply, "xesam:composer", s.arranger);
        if (r >= 0 && !s.url.empty()) r = AppendEntry(reply, "xesam:url", 's', s.url.c_str());
        // A length of -1 leaves the entry out, so a client sees no length instead of a negative
        // one.
        if (r >= 0 && s.length_us >= 0) r = AppendEntry(reply, "mpris:length", 'x', &s.length_us);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

// The action is a template argument, so each one yields a plain function that fits the table's
// handler pointer. The reply goes out after the action has returned.
template <void (MediaActions::*Action)()>
int Call(sd_bus_message* m, void* userdata, sd_bus_error*) {
    (Of(userdata).actions->*Action)();
    return sd_bus_reply_method_return(m, "");
}

int Seek(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int64_t offset = 0;
    const int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    Of(userdata).actions->MediaSeek(offset);
    return sd_bus_reply_method_return(m, "");
}

// An ignored request still gets a success reply. With a length of 60,000,000 us, position
// 60,000,001 is dropped; with length -1 any position from 0 up passes. The track pointer refers to
// text inside the message, valid while the handler runs.
int SetPosition(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* track = nullptr;
    int64_t position = 0;
    const int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    MediaControls::Bus& bus = Of(userdata);
    // A stale track id is ignored, as MPRIS asks; so is a position past the end.
    if (track && bus.TrackPath() == track && position >= 0 &&
        (bus.state.length_us < 0 || position <= bus.state.length_us))
        bus.actions->MediaSetPosition(position);
    return sd_bus_reply_method_return(m, "");
}

int OpenUri(sd_bus_message*, void*, sd_bus_error* error) {
    // Returns a negative error code, which makes sd-bus send the error as the reply. The strings
    // are not copied, so they must be literals or otherwise outlive the call.
    return sd_bus_error_set_const(error, "org.mpris.MediaPlayer2.Player.Error.NotSupported",
                                  "tunes are opened with kobri or pmp");
}

// These flags only declare how a property behaves; the change signals themselves are sent by
// Update.
constexpr uint64_t Emits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr uint64_t Constant = SD_BUS_VTABLE_PROPERTY_CONST;

// sd-bus keeps using the table after registration, so it needs static storage. The 0 before a
// property's flags is an offset added to userdata: any other value would hand the getter a pointer
// that Of could not take for a Bus.
const sd_bus_vtable RootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", ReplyNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", ReplyNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", GetFalse, 0, Constant),
    SD_BUS_PROPERTY("CanRaise", "b", GetFalse, 0, Constant),
    SD_BUS_PROPERTY("HasTrackList", "b", GetFalse, 0, Constant),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, Constant),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetNoStrings, 0, Constant),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetNoStrings, 0, Constant),
    SD_BUS_VTABLE_END,
};

// PlaybackStatus, Metadata and Volume are also named in Update, and the spellings must agree for
// their changes to be signalled.
const sd_bus_vtable PlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", ReplyNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", ReplyNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", Call<&MediaActions::MediaPause>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", Call<&MediaActions::MediaPlayPause>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", Call<&MediaActions::MediaStop>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", Call<&MediaActions::MediaPlay>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", Seek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", SetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", OpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, Emits),
    SD_BUS_PROPERTY("Rate", "d", GetRate, 0, Constant),
    SD_BUS_PROPERTY("MinimumRate", "d", GetRate, 0, Constant),
    SD_BUS_PROPERTY("MaximumRate", "d", GetRate, 0, Constant),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, Emits),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", GetVolume, SetVolume, 0, Emits),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),  // asked for, never signalled
    SD_BUS_PROPERTY("CanGoNext", "b", GetFalse, 0, Constant),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetFalse, 0, Constant),
    SD_BUS_PROPERTY("CanPlay", "b", GetTrue, 0, Constant),
    SD_BUS_PROPERTY("CanPause", "b", GetTrue, 0, Constant),
    SD_BUS_PROPERTY("CanSeek", "b", GetTrue, 0, Constant),
    SD_BUS_PROPERTY("CanControl", "b", GetTrue, 0, Constant),
    SD_BUS_VTABLE_END,
};

int NameAnswered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    MediaControls::Bus& bus = Of(userdata);
    // The request is answered, so its slot is released before a retry stores a new one in the same
    // field.
    sd_bus_slot_unref(bus.name_slot);
    bus.name_slot = nullptr;
    uint32_t result = 0;
    // The flag tells which of the two names this answer belongs to: it is set just before the
    // second request goes out.
    const std::string wanted = bus.instance_name_tried ? std::string(BusName) + ".instance" + std::to_string(getpid())
                                                       : std::string(BusName);
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "u", &result) >= 0 &&
        (result == PrimaryOwner || result == AlreadyOwner)) {
        *bus.description = wanted;
        return 0;
    }
    // Any failure of the plain name, an error reply included, leads to one second try with the
    // process id in the name. The flag is set first, so a second failure falls through to the
    // description below.
    if (!bus.instance_name_tried) {
        // Another driver of this user holds the plain name.
        bus.instance_name_tried = true;
        bus.RequestName(std::string(BusName) + ".instance" + std::to_string(getpid()));
        return 0;
    }
    // Null when the reply was no error but a result code other than the two accepted; the text
    // then gives no detail.
    const sd_bus_error* error = sd_bus_message_get_error(m);
    *bus.description = "none (the session bus refused the name" +
                       (error && error->message ? std::string(": ") + error->message : std::string()) + ")";
    return 0;
}

}  // namespace

// The flags are 0: neither take the name from its owner nor queue for it, so a name in use is
// refused at once and NameAnswered can try the other.
void MediaControls::Bus::RequestName(const std::string& name) {
    // Asked without waiting: a slow bus never holds up the music.
    const int r = sd_bus_request_name_async(bus, &name_slot, name.c_str(), 0, NameAnswered, this);
    if (r < 0) *description = std::string("none (cannot ask the session bus for a name: ") + std::strerror(-r) + ")";
}

MediaControls::MediaControls() = default;

// Defined here, where Bus is complete, because destroying the unique_ptr deletes it.
MediaControls::~MediaControls() = default;

// Keeps a plain pointer to the actions, which must outlive this object. True means connected with
// the name asked for, not yet granted: the answer arrives through Process.
bool MediaControls::Open(MediaActions& actions) {
    auto bus = std::make_unique<Bus>();
    bus->actions = &actions;
    bus->description = &description_;
    int r = sd_bus_open_user(&bus->bus);
    if (r < 0) {
        bus->bus = nullptr;
        // sd-bus says ENOMEDIUM when it has no address to try at all.
        description_ = r == -ENOMEDIUM ? std::string("none (no session bus: DBUS_SESSION_BUS_ADDRESS is not set)")
                                       : std::string("none (no session bus: ") + std::strerror(-r) + ")";
        return false;
    }
    // The tables are registered before the name is requested, so a client that sees the name
    // appear finds the object already there. On failure, leaving the function destroys the local
    // Bus, which closes the connection.
    r = sd_bus_add_object_vtable(bus->bus, &bus->root_slot, ObjectPath, RootInterface, RootTable, bus.get());
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus->bus, &bus->player_slot, ObjectPath, PlayerInterface, PlayerTable, bus.get());
    if (r < 0) {
        description_ = std::string("none (the session bus: ") + std::strerror(-r) + ")";
        return false;
    }
    // Set before the request, since RequestName overwrites it when the request cannot be sent.
    description_ = "none (waiting for the session bus)";
    bus->RequestName(BusName);
    // Only the owning pointer moves; the Bus stays at the address sd-bus was given.
    bus_ = std::move(bus);
    return true;
}

int MediaControls::fd() const { return bus_ ? sd_bus_get_fd(bus_->bus) : -1; }

short MediaControls::events() const {
    if (!bus_) return 0;
    const int e = sd_bus_get_events(bus_->bus);
    // An error is a negative number, which read as poll flags would be a mask of unrelated bits.
    return static_cast<short>(e < 0 ? 0 : e);
}

// sd-bus gives an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for no deadline,
// while poll wants milliseconds from now.
int MediaControls::timeout_ms() const {
    uint64_t until_us = UINT64_MAX;
    if (!bus_ || sd_bus_get_timeout(bus_->bus, &until_us) < 0 || until_us == UINT64_MAX) return -1;
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t now_us = static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    // Rounded up: with 1 us left, (1 + 999) / 1000 gives 1 ms, where rounding down would give 0
    // and spin the loop until the deadline. The cap of 60,000 ms keeps the value within int; a
    // wake before a later deadline just asks again.
    return until_us <= now_us ? 0 : static_cast<int>(std::min<uint64_t>((until_us - now_us + 999) / 1000, 60'000));
}

void MediaControls::Process() {
    if (!bus_) return;
    for (;;) {
        const int r = sd_bus_process(bus_->bus, nullptr);
        // Zero means nothing is left to do; a positive result means something was handled and more
        // may be waiting, so the loop goes round again.
        if (r == 0) return;
        if (r < 0) {
            description_ = std::string("none (lost the session bus: ") + std::strerror(-r) + ")";
            // Frees the slots and the connection, so the code must return without using bus_
            // again. From here on fd gives -1 and Update and Seeked do nothing.
            bus_.reset();
            return;
        }
    }
}

void MediaControls::Update(const MediaState& state) {
    if (!bus_ || bus_->state == state) return;
    const MediaState old = bus_->state;
    // Stored before the signal is sent, because sd-bus fetches the new values by calling the
    // getters, which read this state. The old copy is kept only to find what differs.
    bus_->state = state;
    std::vector<const char*> names;
    if (old.status != state.status) names.push_back("PlaybackStatus");
    if (old.fade_level != state.fade_level) names.push_back("Volume");
    if (old.track != state.track || old.title != state.title || old.artist != state.artist ||
        old.arranger != state.arranger || old.url != state.url || old.length_us != state.length_us)
        names.push_back("Metadata");
    if (names.empty()) return;
    // sd-bus reads the list up to a null pointer.
    names.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(bus_->bus, ObjectPath, PlayerInterface, const_cast<char**>(names.data()));
}

// Position carries no change flag and Update never names it, so this signal is how a client learns
// of a jump.
void MediaControls::Seeked(int64_t position_us) {
    if (bus_) sd_bus_emit_signal(bus_->bus, ObjectPath, PlayerInterface, "Seeked", "x", position_us);
}

#endif

}  // namespace kobri::standin
