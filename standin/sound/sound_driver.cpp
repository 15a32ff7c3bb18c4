/*
 * Turns the sequencer's commands, notes and part states into register writes for the OPNA-class
 * chip, then runs the chip and resamples its output for the host. Command, NoteOn, KeyOff and
 * Drums largely store settings and pending flags; AfterTick turns these into frequencies, levels
 * and key-ons. The running state is held per part, and put_ remembers what registers were last
 * given so that Put can leave out repeats. Started must come first for a tune; rendering then
 * follows each AfterTick, and FinishRender closes the render.
 */
#include "standin/sound/sound_driver.h"

#include <algorithm>
#include <cmath>

#include "standin/driver_core/music_commands.h"
#include "standin/driver_core/pitch.h"
#include "standin/driver_core/timer_b.h"
#include "standin/sound/opna_registers.h"

namespace kobri::standin::sound {

namespace {

// A plain two-pair voice (algorithm 4, operators 2 and 4 the carriers), register order.
constexpr std::array<uint8_t, 25> DefaultVoice = {
    0x02, 0x04, 0x01, 0x01,  // DT/MUL
    35, 45, 0, 4,            // TL
    31, 31, 31, 31,          // KS/AR
    12, 14, 6, 6,            // AM/DR
    3, 3, 2, 2,              // SR
    0x27, 0x27, 0x26, 0x26,  // SL/RR
    (5 << 3) | 4,            // FB/ALG
};

// Record position 0-3 (register offsets +0 +4 +8 +C) to operator bit.
constexpr std::array<uint8_t, 4> OperatorBit = {0x1, 0x4, 0x2, 0x8};
// Indexed by the voice's algorithm, one bit per operator: algorithm 4 gives 0xA, operators 2 and
// 4, the ones whose levels carry the volume.
constexpr std::array<uint8_t, 8> CarrierBits = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};

// R-pattern drum bits 0-10 to the chip's rhythm sounds (BD SD TOP HH TOM RIM = bits 0-5).
constexpr std::array<uint8_t, 11> DrumSound = {0x01, 0x02, 0x10, 0x10, 0x10, 0x20, 0x02, 0x08, 0x08, 0x04, 0x04};

// The mask table skips entry 15: part 14 reads entry 14, part 15 reads entry 16.
constexpr int MaskNumber(int part) { return part < 15 ? part : part + 1; }

// A repeat offset of "@n,s,e,r" (16-byte units) in the chip's 32-byte address blocks,
// rounded towards the sample's start.
int Blocks(int16_t units) { return units >> 1; }

// A down value of 0 leaves the volume alone and 128 halves it, rounding down: 127 becomes 63.
int Scaled(int volume, uint8_t down) { return volume * (256 - down) / 256; }

// 0.75 dB steps that a volume-down value stands for on the rhythm's level.
int RhythmSteps(uint8_t down) {
    // Half volume, 128, is 6.02 dB and so 8 steps. 255 is taken as 63, the whole range of the
    // master level.
    if (down >= 255) return 63;
    return static_cast<int>(std::lround(20.0 * std::log10(256.0 / (256.0 - down)) / 0.75));
}

}  // namespace

// Copies the settings into the running counters. The sign is split from the depth so that Period
// can grow or shrink the magnitude alone: a depth of -3 becomes sign -1 and size 3.
void SoundDriver::Lfo::Restart() {
    delay_left = delay;
    speed_left = 1;  // the first step on the first clock after the delay
    steps_left = steps;
    started = false;
    sign = depth < 0 ? -1 : 1;
    size = static_cast<int16_t>(depth < 0 ? -depth : depth);
    change_left = change_speed;
    changes_left = change_count;
    value = 0;
}

// One period of the wave gone by: MD's count.
void SoundDriver::Lfo::Period() {
    // The order of the tests matters: the countdown runs only while depth changes are on and some
    // are left. With a change speed of 2 and a change depth of 5, every second period makes size 5
    // larger, up to 127.
    if (change_speed == 0 || (change_count != 0 && changes_left == 0) || --change_left != 0) return;
    change_left = change_speed;
    size = static_cast<int16_t>(std::clamp(size + change_depth, 0, 127));
    if (change_count) --changes_left;
}

// One clock of the wave. The delay is used up first, then speed_left counts the clocks between
// steps, and a step changes value, which LfoPitch and LfoVolume add in.
void SoundDriver::Lfo::Clock(uint32_t& random) {
    if (delay_left) {
        --delay_left;
        return;
    }
    if (--speed_left != 0) return;
    // A speed of 0 counts as 1: a counter reloaded with 0 would miss 0 at the next decrement.
    speed_left = speed ? speed : 1;
    const bool first = !started;
    started = true;
    if (steps == 0) return;  // a depth of no steps: it stays at 0
    // Values are the chip's 16 bits: a deep triangle past them wraps, as PMD's does.
    auto add = [&](int amount) { value = static_cast<int16_t>(value + amount); };
    // Counts a step of the leg; true when the leg is over (255 steps: it never is).
    auto leg_over = [&]() { return steps != 255 && --steps_left == 0; };
    const int step = sign * size;
    switch (wave) {
    case 1:  // sawtooth: up the ramp, then at once to its other end
        add(step);
        if (leg_over()) {
            // With size 10 and 4 steps the value goes 10, 20, 30, and the step that reaches 40
            // turns it into -40 in the same clock. Later legs climb from there to the top, hence
            // twice the steps.
            value = static_cast<int16_t>(-value);
            steps_left = static_cast<uint16_t>(2 * steps);
            Period();
        }
        break;
    case 2:  // square: at one end after the delay, then the other every step (speed 255: never)
        // The first step keeps the sign Restart gave it, so the wave begins on the side the depth
        // names.
        if (!first && speed != 255) {
            sign = static_cast<int8_t>(-sign);
            Period();
        }
        value = static_cast<int16_t>(sign * size * steps);
        break;
    case 3: {  // random within the triangle's range, a new value every step (speed 255: never)
        if (!first && speed == 255) break;
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        // The modulus gives 0 to twice the span, and the subtraction centres it: size 5 and 3
        // steps give -15 to 15.
        const int span = size * steps;
        value = static_cast<int16_t>(static_cast<int>(random % (2u * static_cast<uint32_t>(span) + 1)) - span);
        if (!first) Period();
        break;
    }
    case 6:  // one-shot: up for its steps, then held
        if (steps_left == 0) break;
        add(step);
        // At 0 the value is held until the next Restart; with 255 steps the count is left alone
        // and the ramp goes on.
        if (steps != 255) --steps_left;
        break;
    default: {  // 0 triangle, 4 one-sided, 5 deep (the step times its size); others as 0
        const int before = value;
        add(wave == 5 ? step * size : step);
        if ((before > 0 && value <= 0) || (before < 0 && value >= 0)) Period();  // back at 0
        if (leg_over()) {
            sign = static_cast<int8_t>(-sign);
            // With size 10 and 4 steps the triangle climbs to 40 in 4 steps, then needs 8 to reach
            // -40 and 8 to return. The one-sided wave turns after 4 each time and so moves between
            // 0 and 40.
            steps_left = static_cast<uint16_t>(wave == 4 ? steps : 2 * steps);
        }
        break;
    }
    }
}

// Begins one of two envelopes. The rate form works on level, 0 to 15, and an attack rate of 31
// starts it at full level. The other works on offset, which is added to the volume: 0 for `attack`
// clocks, then `decay`, then falling by 1 every sustain_rate clocks. Without an attack it goes
// straight to the decay offset.
void SoundDriver::SsgEnvelope::Start() {
    offset = 0;
    released_now = false;
    if (by_rates) {
        counter = 0;
        level = ar >= 31 ? 15 : al;
        stage = ar >= 31 ? Stage::Decay : Stage::Attack;
        return;
    }
    if (attack) {
        stage = Stage::Attack;
        counter = attack;
    } else {
        stage = Stage::Sustain;
        offset = decay;
        counter = sustain_rate;
    }
}

// An envelope already Off stays Off. released_now holds back the steps of the tick in which the
// release came. In the form without rates a release rate of 0 ends the sound at once.
void SoundDriver::SsgEnvelope::Release() {
    if (stage == Stage::Off) return;
    released_now = true;
    if (by_rates) {
        stage = Stage::Release;
        counter = 0;
        return;
    }
    stage = release_rate ? Stage::Release : Stage::Off;
    counter = release_rate;
}

void SoundDriver::SsgEnvelope::AdvanceByRates() {
    auto steps = [&](int rate) {
        // Rates are sixteenths of a level per clock, with the remainder kept: a rate of 5 counts
        // 5, 10, 15, 20, so the fourth clock gives one step and leaves 4.
        counter = static_cast<uint8_t>(counter + rate);
        const int n = counter / 16;
        counter %= 16;
        return n;
    };
    switch (stage) {
    case Stage::Attack:
        level = static_cast<uint8_t>(std::min(15, level + steps(ar)));
        if (level == 15) {
            stage = Stage::Decay;
            counter = 0;
        }
        break;
    case Stage::Decay: {
        // sl counts down from full level: 4 ends the decay at 11. Sustain then goes on falling at
        // its own rate, and a rate of 0 holds it.
        const int floor = 15 - sl;
        if (level > floor) level = static_cast<uint8_t>(std::max(floor, level - steps(dr)));
        if (level <= floor) {
            stage = Stage::Sustain;
            counter = 0;
        }
        break;
    }
    case Stage::Sustain: level = static_cast<uint8_t>(std::max(0, level - steps(sr))); break;
    case Stage::Release: level = static_cast<uint8_t>(std::max(0, level - steps(2 * rr + 1))); break;
    case Stage::Off: break;
    }
}

// For the ADPCM's 0 to 255 scale, where one offset step is worth 16: volume 200 with offset -3
// gives 152. In the rate form volume 200 at level 9 gives 120.
int SoundDriver::SsgEnvelope::ApplyLinear(int volume) const {
    if (stage == Stage::Off) return 0;
    if (by_rates) return std::clamp(volume, 0, 255) * level / 15;
    return std::clamp(volume + 16 * offset, 0, 255);
}

// For the SSG's 0 to 15 scale: volume 12 at level 7 gives 12 * 8 / 16 = 6. Off is not looked at
// here, so the caller must test the stage first, as UpdateSsg does.
int SoundDriver::SsgEnvelope::Apply(int volume) const {
    if (by_rates) return std::clamp(volume, 0, 15) * (level + 1) / 16;
    return std::clamp(volume + offset, 0, 15);
}

void SoundDriver::SsgEnvelope::Advance() {
    if (released_now) return;
    if (by_rates) return AdvanceByRates();
    switch (stage) {
    case Stage::Attack:
        if (--counter == 0) {
            stage = Stage::Sustain;
            offset = decay;
            counter = sustain_rate;
        }
        break;
    case Stage::Sustain:
        // A sustain rate of 0 holds the offset; the test must come before the decrement, or the
        // counter would wrap.
        if (sustain_rate && --counter == 0) {
            offset = static_cast<int8_t>(std::max(-15, offset - 1));
            counter = sustain_rate;
        }
        break;
    case Stage::Release:
        if (--counter == 0) {
            offset = static_cast<int8_t>(std::max(-15, offset - 1));
            counter = release_rate;
        }
        break;
    case Stage::Decay:
    case Stage::Off: break;
    }
}

// The rhythm samples are given to the chip once, here; Started resets registers for a new tune and
// relies on them still being there.
SoundDriver::SoundDriver(const DrumKit& drums, double host_rate) : resampler_(ChipRateHz, host_rate, CouplingHz) {
    for (int s = 0; s < RhythmSounds; ++s) chip_.rhythm().SetSample(s, drums.samples[static_cast<size_t>(s)]);
    chip_buffer_.resize(2 * 512);
}

// FM parts beyond the first six share channel index 2, the chip's channel 3, with part 2.
int SoundDriver::FmChannel(int part) const { return part < 6 ? part : 2; }

// An LFO at a fixed rate is clocked slow_steps_ times, which may be 0, instead of once per tick.
// One that is switched off stands still.
void SoundDriver::AdvanceLfos(Part& s) const {
    for (Lfo& l : s.lfo)
        if (l.on)
            for (uint32_t n = l.fixed_rate ? slow_steps_ : 1; n > 0; --n) l.Clock(s.random);
}

// released_now is cleared only after the loop, so none of the steps falling in the release's own
// tick count.
void SoundDriver::AdvanceEnvelope(Part& s) const {
    for (uint32_t n = s.envelope.fixed_rate ? slow_steps_ : 1; n > 0; --n) s.envelope.Advance();
    s.envelope.released_now = false;
}

// Operators named by the Slots command replace the algorithm's carriers. Either way a part is
// limited to the operators it owns.
uint8_t SoundDriver::VolumeOperators(const Part& s) {
    return static_cast<uint8_t>((s.volume_operators ? s.volume_operators : CarrierBits[s.voice[24] & 7]) & s.slots);
}

// Resets chip and state for a new tune. The image must be taken over before LoadPcmBank reads the
// file name from it, and put_ must be cleared before the voices are written. The whole reset is
// one burst on the stream.
void SoundDriver::Started(const Sequencer& sequencer) {
    // The rhythm samples stay; every register goes back to its start: 0, the levels of the
    // operators silent, both sides on, the SSG's tones on (written where they differ).
    stream_.BeginBurst();
    for (uint16_t a = 0; a < reg::End; ++a) {
        if ((a >= reg::RhythmKey && a < reg::RhythmEnd) || (a >= reg::AdpcmControl && a < reg::AdpcmEnd) ||
            (a >= reg::ModeEnable && a <= reg::PrescalerLast))
            continue;
        const uint16_t r = a & 0xFF;
        uint8_t value = 0;
        // Registers come in groups of four of which three belong to channels, so addresses ending
        // in binary 11 are passed over. 127 is the weakest operator level.
        if (r >= reg::TotalLevel && r < reg::KeyScaleAttack && (r & 3) != 3) value = 127;
        if (r >= reg::PanSensitivity && r < reg::PanSensitivity + 3) value = reg::BothSides;
        if (a == reg::SsgMixer) value = reg::SsgToneOnly;
        // For these the write itself acts, such as restarting the hardware envelope, so it is made
        // even when the value is the same.
        if (a == reg::SsgEnvelopeShape || a == reg::TimerControl || a == reg::KeyOnOff) stream_.Write(a, value);
        else stream_.WriteIfChanged(a, value);
    }
    // Channels 4-6 on, and the normal prescaler (a write to 2Eh or 2Fh would change the clock).
    stream_.WriteThrough(reg::ModeEnable, reg::SixChannels);
    stream_.Write(reg::PrescalerFirst, 0);
    for (int ch = 0; ch < 6; ++ch) stream_.Write(reg::KeyOnOff, reg::KeyValue(ch, 0));
    stream_.Write(reg::RhythmKey, reg::RhythmDumpAll);
    image_ = sequencer.image();
    parts_ = {};
    // Each part gets its own seed so that random LFOs do not move together; the seeds are fixed,
    // so a tune renders alike each time.
    for (size_t part = 0; part < parts_.size(); ++part) parts_[part].random = 0x9E3779B9u ^ static_cast<uint32_t>(part * 0x85EBCA6Bu);
    ch3_keyed_ = 0;
    ch3_extended_ = false;
    tune_volume_down_ = {};
    ch3_slot_detune_ = {};
    // -1 stands for an unknown register value and makes the next Put write.
    put_.fill(-1);
    slow_steps_ = 0;
    effect_.Reset();
    pending_drum_ = pending_effect_ = -1;
    noise_held_ = false;
    rhythm_master_ = 48;
    rhythm_levels_.fill(28);
    rhythm_pans_.fill(reg::BothSides);
    noise_period_ = 0;
    LoadPcmBank();
    for (int part = 0; part < TableParts; ++part) {
        if (KindOfPart(part) != PartKind::Fm) continue;
        parts_[static_cast<size_t>(part)].voice = DefaultVoice;
        // The channel 3 extension parts only get the voice in memory; writing it here would touch
        // the channel they share with part 2.
        if (part < 6) WriteVoice(part);
    }
    stream_.EndBurst();
    playing_ = true;
}

// Finds the sample file named in the tune's memo, looking in the tune's own directory before the
// sample directories. With no name, no file or an unreadable one, pcm_ ends up empty and UpdatePcm
// keeps the ADPCM silent.
void SoundDriver::LoadPcmBank() {
    std::string name;
    // Three things end the name: a zero byte, the end of the image, or 128 characters.
    if (const auto at = image_.MemoString(0))
        for (uint32_t i = *at; image_.Inside(i) && image_.At(i) != 0 && name.size() < 128; ++i)
            name.push_back(static_cast<char>(image_.At(i)));
    // A path in the memo: its last part is the file's name.
    if (const size_t cut = name.find_last_of("\\/:"); cut != std::string::npos) name = name.substr(cut + 1);
    std::vector<std::string> directories;
    if (!tune_directory_.empty()) directories.push_back(tune_directory_);
    directories.insert(directories.end(), sample_directories_.begin(), sample_directories_.end());
    const std::string path = name.empty() ? std::string() : FindSampleFile(directories, name);
    if (path.empty()) {
        pcm_.reset();
        return;
    }
    // The chip's sample memory still holds this bank, so neither the file nor the memory is loaded
    // again.
    if (pcm_ && pcm_->path == path) return;  // the same file as the last tune's
    pcm_ = ReadPpc(path);
    if (pcm_) chip_.adpcm().LoadMemory(pcm_->base, pcm_->memory);
}

// Searches records of 26 bytes, a number and then 25 voice bytes, and takes the first match. An
// unknown number, or a tune without voice data, leaves the default voice. The bound keeps a
// cut-off last record from being read.
void SoundDriver::LoadVoice(int part, uint8_t number) {
    Part& s = parts_[static_cast<size_t>(part)];
    s.voice = DefaultVoice;
    if (const auto v = image_.VoiceData()) {
        for (uint32_t at = *v; at + 26 <= image_.size(); at += 26) {
            if (image_.At(at) != number) continue;
            for (size_t i = 0; i < 25; ++i) s.voice[i] = image_.At(at + 1 + static_cast<uint32_t>(i));
            break;
        }
    }
    WriteVoice(part);
}

// Sends the voice's six groups of four operator values, then the feedback and algorithm byte.
// Operators outside the part's slots are skipped, because on channel 3 they may belong to another
// part.
void SoundDriver::WriteVoice(int part) {
    const Part& s = parts_[static_cast<size_t>(part)];
    const int ch = FmChannel(part);
    const uint8_t carriers = VolumeOperators(s);
    for (int group = 0; group < 6; ++group) {
        for (int i = 0; i < 4; ++i) {
            const uint8_t bit = OperatorBit[static_cast<size_t>(i)];
            if ((s.slots & bit) == 0) continue;
            const uint16_t at = reg::OperatorRegister(static_cast<uint16_t>(reg::DetuneMultiple + 0x10 * group), ch, i);
            const uint8_t value = s.voice[static_cast<size_t>(group * 4 + i)];
            if (group == 1) {
                // Carriers' levels follow the volume: the tick writes them.
                put_[at] = (carriers & bit) ? -1 : value;
                if (carriers & bit) continue;
            }
            stream_.WriteIfChanged(at, value);
        }
    }
    // The feedback is operator 1's: a part without it leaves the channel's, as PMD does on
    // channel 3's shared parts; the algorithm is always the voice's.
    const uint16_t fb_alg = reg::ChannelRegister(reg::FeedbackAlgorithm, ch);
    // With 0x2C last written and a voice byte of 0x3A, a part without operator 1 writes 0x28 | 2 =
    // 0x2A: the old feedback with the new algorithm.
    const int kept = put_[fb_alg] >= 0 ? put_[fb_alg] & 0x38 : 0;
    const uint8_t value = (s.slots & 1) ? s.voice[24] : static_cast<uint8_t>(kept | (s.voice[24] & 7));
    stream_.WriteIfChanged(fb_alg, value);
    put_[fb_alg] = value;
    put_[reg::ChannelRegister(reg::PanSensitivity, ch)] = -1;  // and the pan with it
}

// Writes only what differs from the last value put here. Code that needs a register written
// regardless sets its put_ entry to -1 first.
void SoundDriver::Put(uint16_t address, uint8_t value) {
    if (put_[address] == value) return;
    put_[address] = value;
    stream_.Write(address, value);
}

void SoundDriver::FmKey(int part, bool on) { FmKey(part, on, parts_[static_cast<size_t>(part)].slots); }

// Keys the given operators on, or all of the part's off. One register write sets all four
// operators of a channel, so on channel 3 the state of the sharing parts is merged: with 0x3
// keyed, a part owning 0xC makes it 0xF, and its key-off returns it to 0x3.
void SoundDriver::FmKey(int part, bool on, uint8_t operators) {
    Part& s = parts_[static_cast<size_t>(part)];
    const int ch = FmChannel(part);
    s.keyed = on;
    if (!on) s.key_wait = 0;
    const uint8_t keyed = on ? static_cast<uint8_t>(operators & s.slots) : 0;
    uint8_t value;
    if (ch == 2) {
        ch3_keyed_ = static_cast<uint8_t>((ch3_keyed_ & ~s.slots) | keyed);
        value = ch3_keyed_;
    } else {
        value = keyed;
    }
    stream_.Write(reg::KeyOnOff, reg::KeyValue(ch, value));
}

// Carries out one command for a part. Many only store a value that the next AfterTick uses, while
// voice changes, raw register writes and mixer changes reach the stream at once. Commands that do
// not suit the kind of part are ignored in the cases that test for it.
void SoundDriver::Command(int part, const MusicCommand& c) {
    if (part < 0 || part >= TableParts) return;
    Part& s = parts_[static_cast<size_t>(part)];
    const PartKind kind = KindOfPart(part);
    const uint8_t command = c.code;
    const int a0 = c[0];
    switch (command) {
    case music::Tone:
        if (kind == PartKind::Fm) LoadVoice(part, static_cast<uint8_t>(a0));
        if (kind == PartKind::Pcm) {
            s.pcm_voice = static_cast<uint8_t>(a0);
            // A new sample starts without a repeat, so a repeat command has to come after the tone
            // command it belongs to.
            s.pcm_repeat = false;
        }
        break;
    case music::Detune: s.detune = static_cast<int16_t>(a0); break;
    case music::DetuneBy: s.detune = static_cast<int16_t>(s.detune + a0); break;
    case music::Lfo:
    case music::SecondLfo: {
        // It stores its values and starts again on the spot (even in a tie, even free-running);
        // only "*" switches it on.
        Lfo& l = s.lfo[command == music::Lfo ? 0 : 1];
        l.delay = static_cast<uint8_t>(c[0]);
        l.speed = static_cast<uint8_t>(c[1]);
        l.depth = static_cast<int8_t>(c[2]);
        l.steps = static_cast<uint8_t>(c[3]);
        // The counters must be reloaded from the values just stored, or the old wave would run on
        // with a mix of both.
        l.Restart();
        break;
    }
    case music::LfoSwitch:
    case music::SecondLfoSwitch: {
        Lfo& l = s.lfo[command == music::LfoSwitch ? 0 : 1];
        l.on = (a0 & 3) != 0;
        l.targets = static_cast<uint8_t>(a0 & 3);
        l.free_running = (a0 & 4) != 0;
        break;
    }
    case music::LfoDelay: s.lfo[0].delay = static_cast<uint8_t>(a0); break;
    case music::SecondLfoDelay: s.lfo[1].delay = static_cast<uint8_t>(a0); break;
    case music::LfoDepthChange:
    case music::SecondLfoDepthChange: {
        // The count, if any, follows as B7h; without one the change goes on and on.
        Lfo& l = s.lfo[command == music::LfoDepthChange ? 0 : 1];
        l.change_speed = static_cast<uint8_t>(c[0]);
        l.change_depth = static_cast<int8_t>(c[1]);
        l.change_count = 0;
        l.change_left = l.change_speed;
        l.changes_left = 0;
        break;
    }
    case music::LfoDepthChangeCount: {
        Lfo& l = s.lfo[c.select];
        l.change_count = l.changes_left = static_cast<uint8_t>(a0);
        break;
    }
    case music::LfoSpeedMode: s.lfo[0].fixed_rate = a0 == 1; break;
    case music::SecondLfoSpeedMode: s.lfo[1].fixed_rate = a0 == 1; break;
    case music::EnvelopeSpeedMode: s.envelope.fixed_rate = a0 == 1; break;
    case music::LfoWave: s.lfo[0].wave = static_cast<uint8_t>(a0); break;
    case music::SecondLfoWave: s.lfo[1].wave = static_cast<uint8_t>(a0); break;
    case music::LfoVolumeSlots: s.lfo[0].volume_slots = static_cast<uint8_t>(a0 & 15); break;
    case music::SecondLfoVolumeSlots: s.lfo[1].volume_slots = static_cast<uint8_t>(a0 & 15); break;
    case music::SsgEnvelope:
        // Part 9, the ADPCM part, shares the SSG's software envelopes; UpdatePcm applies them on
        // its wider scale.
        if (kind == PartKind::Ssg || part == 9) {
            s.envelope.attack = static_cast<uint8_t>(c[0]);
            s.envelope.decay = static_cast<int8_t>(c[1]);
            s.envelope.sustain_rate = static_cast<uint8_t>(c[2]);
            s.envelope.release_rate = static_cast<uint8_t>(c[3]);
            s.envelope.by_rates = false;
        }
        break;
    case music::SsgEnvelopeRates:
        if (kind == PartKind::Ssg || part == 9) {
            s.envelope.ar = static_cast<uint8_t>(c[0] & 31);
            s.envelope.dr = static_cast<uint8_t>(c[1] & 31);
            s.envelope.sr = static_cast<uint8_t>(c[2] & 31);
            s.envelope.rr = static_cast<uint8_t>(c[3]);
            s.envelope.sl = static_cast<uint8_t>(c[4]);
            s.envelope.al = static_cast<uint8_t>(c[5] & 15);
            s.envelope.by_rates = true;
        }
        break;
    case music::NoiseFrequency:
    case music::NoiseFrequencyBy:
        noise_period_ = static_cast<uint8_t>(command == music::NoiseFrequency ? a0 & 0x1F : std::clamp(noise_period_ + a0, 0, 31));
        if (effect_.sounding()) noise_held_ = true;  // the effect's noise until the next key-on
        else stream_.Write(reg::SsgNoisePeriod, noise_period_);
        break;
    case music::SsgEffect:
        // Held until UpdateSsgEffect, where 0 stops the effect, a higher number starts one, and -1
        // means no request.
        if (!silent_) pending_effect_ = a0;
        break;
    case music::SsgMix:
        if (kind == PartKind::Ssg) {
            s.ssg_mix = static_cast<uint8_t>(a0);
            WriteMixer();
        }
        break;
    case music::DetuneExtend: s.detune_extended = a0 == 1; break;
    case music::HardwareLfoSpeed: stream_.Write(reg::LfoControl, static_cast<uint8_t>(a0)); break;
    // The mask leaves out the top two bits, the pan, which UpdateFm adds from the part's state.
    case music::HardwareLfo: s.hw_lfo = static_cast<uint8_t>(a0 & 0x37); break;
    case music::HardwareLfoDelay: s.hw_lfo_delay = static_cast<uint8_t>(a0); break;
    case music::PcmRepeat:
        s.pcm_repeat = true;
        s.repeat_start = static_cast<int16_t>(c[0]);
        s.repeat_stop = static_cast<int16_t>(c[1]);
        s.release_from = static_cast<int16_t>(c[2]);
        break;
    case music::SlotKeyDelay:
        s.key_delay_operators = static_cast<uint8_t>(c[0] & 15);
        s.key_delay = static_cast<uint8_t>(c[1]);
        break;
    case music::SlotDetune:
    case music::SlotDetuneBy:
        // The detunes belong to the channel, not the part: parts sharing channel 3 change the same
        // four values.
        if (FmChannel(part) == 2 && kind == PartKind::Fm) {
            for (size_t op = 0; op < 4; ++op) {
                if ((c[0] & (1 << op)) == 0) continue;
                int16_t& d = ch3_slot_detune_[op];
                d = static_cast<int16_t>(command == music::SlotDetune ? c[1] : d + c[1]);
            }
        }
        break;
    case music::PartMaskAndVolumeDown:
        if (c.form == CommandForm::PartMask) {
            s.mml_masked = a0 == 1;
        } else if (c.form == CommandForm::VolumeDown) {
            TuneVolumeDown& down = tune_volume_down_[c.select];
            const int by = a0;
            // An absolute value replaces the mix's own volume-down, and a relative one moves
            // whichever is in force: 40 followed by +10 gives 50, while +10 alone is kept as an
            // offset to the mix. A relative 0 drops the tune's setting.
            if (!c.relative) down = {true, static_cast<uint8_t>(a0), 0};
            else if (by == 0) down = {};
            else if (down.absolute) down.value = static_cast<uint8_t>(std::clamp(down.value + by, 0, 255));
            else down.offset = static_cast<int16_t>(std::clamp(down.offset + by, -255, 255));
        }
        break;
    case music::RegisterWrite:
        stream_.WriteThrough(static_cast<uint16_t>((part >= 3 && part <= 5 ? reg::SecondBank : 0) + c[0]), static_cast<uint8_t>(c[1]));
        break;
    case music::Slots:
        if (kind == PartKind::Fm) {
            // Must come before slots changes: FmKey releases the operators the part owns at that
            // moment, and ones just given up would stay keyed.
            if (s.keyed) FmKey(part, false);
            s.slots = static_cast<uint8_t>(c[0]);
            s.volume_operators = static_cast<uint8_t>(c[1]);
            WriteVoice(part);
        }
        break;
    case music::Feedback:
        if (kind == PartKind::Fm) {
            const int fb = c.relative ? ((s.voice[24] >> 3) & 7) + a0 : a0;
            // A voice byte of 0x2C holds feedback 5; +3 gives 8, limited to 7, and the byte
            // becomes 0x3C with its algorithm untouched.
            s.voice[24] = static_cast<uint8_t>((s.voice[24] & 7) | (std::clamp(fb, 0, 7) << 3));
            WriteVoice(part);
        }
        break;
    case music::TotalLevel:
        if (kind == PartKind::Fm) {
            for (int i = 0; i < 4; ++i) {
                if ((c.select & OperatorBit[static_cast<size_t>(i)]) == 0) continue;
                uint8_t& tl = s.voice[static_cast<size_t>(4 + i)];
                // The change is made in the part's copy of the voice, so it lasts until the next
                // tone command loads a voice.
                tl = static_cast<uint8_t>(std::clamp(c.relative ? tl + a0 : a0, 0, 127));
            }
            WriteVoice(part);
        }
        break;
    case music::RhythmHit:
        if (silent_) break;
        // Bit 7 stops sounds and goes out at once. Hits are gathered until AfterTick, which writes
        // them as one key-on after the levels.
        if (a0 & 0x80) stream_.Write(reg::RhythmKey, static_cast<uint8_t>(a0));
        else pending_opna_ |= static_cast<uint8_t>(a0 & 0x3F);
        break;
    case music::RhythmMasterVolume: rhythm_master_ = static_cast<uint8_t>(a0 & 63); break;
    case music::RhythmMasterVolumeBy: rhythm_master_ = static_cast<uint8_t>(std::clamp(rhythm_master_ + a0, 0, 63)); break;
    case music::RhythmVolume:
        if (c.select >= 1 && c.select <= 6) rhythm_levels_[c.select - 1u] = static_cast<uint8_t>(a0);
        break;
    case music::RhythmVolumeBy:
        if (c.select >= 1 && c.select <= 6) {
            uint8_t& l = rhythm_levels_[c.select - 1u];
            l = static_cast<uint8_t>(std::clamp(l + a0, 0, 31));
        }
        break;
    case music::RhythmPan:
        if (c.select >= 1 && c.select <= 6) {
            static constexpr uint8_t Pans[4] = {0x00, 0x40, 0x80, 0xC0};
            rhythm_pans_[c.select - 1u] = Pans[a0 & 3];
        }
        break;
    default: break;
    }
}

// Only marks the key-on; AfterTick carries it out with the tick's pitch and volume. A legato note
// leaves key, envelope and LFOs running. LFOs that are not free-running start again here.
void SoundDriver::NoteOn(int part, bool legato) {
    if (part < 0 || part >= TableParts || silent_) return;
    Part& s = parts_[static_cast<size_t>(part)];
    if (legato) return;
    s.key_pending = true;
    s.hw_lfo_wait = s.hw_lfo_delay;
    for (Lfo& l : s.lfo)
        if (!l.free_running) l.Restart();
}

// Withdraws a key-on not yet carried out, then releases: FM operators are keyed off at once, while
// an SSG part enters its envelope's release and fades over the following ticks.
void SoundDriver::KeyOff(int part) {
    if (part < 0 || part >= TableParts || silent_) return;
    Part& s = parts_[static_cast<size_t>(part)];
    s.key_pending = false;
    switch (KindOfPart(part)) {
    case PartKind::Fm:
        if (s.keyed) FmKey(part, false);
        break;
    case PartKind::Ssg: s.envelope.Release(); break;
    case PartKind::Pcm: {
        if (part != 9) break;
        const bool sounding = chip_.adpcm().playing();
        // A release_from of -32768 means that the sample has no release part.
        const bool released = sounding && pcm_ && s.pcm_repeat && s.release_from != -32768;
        // The release part of a sample sounds at the envelope's level if it has no release.
        if (!released || s.envelope.by_rates || s.envelope.release_rate) s.envelope.Release();
        if (released) {
            const PcmBank::Sample& sample = pcm_->samples[s.pcm_voice];
            // Offsets below 0 count back from the end: with stop at block 100, -4 is two blocks
            // and gives 99, so blocks 99 and 100 play. The clamp below keeps the start inside the
            // sample.
            const int from = s.release_from >= 0 ? sample.start + Blocks(s.release_from) : sample.stop + 1 + Blocks(s.release_from);
            StartAdpcm(static_cast<uint16_t>(std::clamp<int>(from, sample.start, sample.stop)), sample.stop, false);
        } else if (s.envelope.stage == SsgEnvelope::Stage::Off) {
            stream_.Write(reg::AdpcmControl, reg::AdpcmReset);
        }
        break;
    }
    default: break;
    }
}

// With bits 3 and 7 set, the chip's rhythm gets 0x10 | 0x08 if that layer is on, and the SSG gets
// drum 3. A drum already pending from an earlier call in the tick is kept.
void SoundDriver::Drums(uint16_t mask) {
    if (silent_) return;
    for (size_t bit = 0; bit < DrumSound.size(); ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (rhythm_layer_) pending_shots_ |= DrumSound[bit];
        if (pending_drum_ < 0) pending_drum_ = static_cast<int>(bit);  // the SSG plays the lowest bit only
    }
}

// Settles who has the SSG's third channel this tick: a requested effect first, then a drum, each
// started through effect_ with its priority. A masked rhythm part's drum is dropped. It has to run
// before the parts are updated, since UpdateSsg asks whether an effect is sounding.
void SoundDriver::UpdateSsgEffect(const Sequencer& sequencer, const SoundMix& mix) {
    const bool drums_heard = !mix.masked[RhythmPart] && !parts_[RhythmPart].mml_masked;
    bool started = false;
    if (pending_effect_ == 0) effect_.Stop(stream_, Mixer());
    else if (pending_effect_ > 0) started = effect_.Start(pending_effect_, EffectPriority);
    if (pending_drum_ >= 0 && drums_heard) started = effect_.Start(pending_drum_, DrumPriority) || started;
    pending_drum_ = pending_effect_ = -1;
    // Part I keyed on after the drum: the drum gives the channel back.
    if (!started && parts_[8].key_pending && effect_.sounding() && effect_.priority() == DrumPriority)
        effect_.Stop(stream_, Mixer());
    if (!effect_.sounding()) return;
    // Notes that the noise period may now be the effect's; the next SSG key-on after the effect
    // writes the tune's own back.
    noise_held_ = true;
    const PartState& k = sequencer.part(RhythmPart);
    // Drums follow the rhythm part's volume: 10 gives an attenuation of 5. Other effects are not
    // attenuated here.
    const int attenuation = effect_.priority() == DrumPriority ? 15 - std::min<int>(k.volume, 15) : 0;
    // While paused the effect is given no steps. Lowering 256 yields the volume-down and the fade
    // as one factor, with 256 for unchanged.
    effect_.Advance(mix.paused ? 0 : slow_steps_, stream_, Mixer(), attenuation, Lowered(256, mix, 1));
}

// Sums the LFOs that are on and aimed at pitch. A bit of 0 asks for the whole part; otherwise an
// LFO limited to certain operators counts only for those.
int32_t SoundDriver::LfoPitch(const Part& s, uint8_t bit) const {
    int32_t v = 0;
    for (const Lfo& l : s.lfo)
        if (l.on && (l.targets & 1) && (bit == 0 || l.volume_slots == 0 || (l.volume_slots & bit))) v += l.value;
    return v;
}

// As LfoPitch, but for volume: an LFO that names no operators acts on the carriers.
int32_t SoundDriver::LfoVolume(const Part& s, uint8_t bit, uint8_t carriers) const {
    int32_t v = 0;
    for (const Lfo& l : s.lfo)
        if (l.on && (l.targets & 2) && (bit == 0 || ((l.volume_slots ? l.volume_slots : carriers) & bit))) v += l.value;
    return v;
}

// Brings one FM part's registers up to date: voice if it was silent, frequency, operator levels,
// pan, and last the key, so that a note starts with its values in place.
void SoundDriver::UpdateFm(int part, const PartState& p, const SoundMix& mix, bool audible) {
    Part& s = parts_[static_cast<size_t>(part)];
    const int ch = FmChannel(part);
    const uint8_t carriers = VolumeOperators(s);
    if (!audible) {
        if (s.keyed) FmKey(part, false);
        s.key_pending = false;
        // A mask silences at once; a part at its end only keys off, its last note released
        // as the chip's RR has it, as when the whole tune ends.
        const uint8_t heard = p.ended ? 0 : static_cast<uint8_t>((CarrierBits[s.voice[24] & 7] & s.slots) | carriers);
        for (int i = 0; i < 4; ++i)
            if (heard & OperatorBit[static_cast<size_t>(i)]) Put(reg::OperatorRegister(reg::TotalLevel, ch, i), 127);
        // Makes the next audible tick load the voice again.
        s.heard = false;
        AdvanceLfos(s);  // a masked part runs on silently
        return;
    }
    if (!s.heard) {
        // Heard again (unmasked, or its first tick): the voice is loaded afresh, as PMD
        // reloads it, and raw register writes to it are gone.
        s.heard = true;
        WriteVoice(part);
    }
    if (p.tone != 0) {
        // Block and F-number of the note moved by `offset` F-number units.
        auto frequency = [&](int offset, uint8_t bit) {
            const uint16_t t = pitch::FmMoved(p.tone, s.detune + LfoPitch(s, bit) + p.pitch_offset + offset);
            return std::pair{static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)};
        };
        const bool own_lfo = std::any_of(s.lfo.begin(), s.lfo.end(), [](const Lfo& l) { return l.on && (l.targets & 1) && l.volume_slots; });
        if (ch == 2 && !ch3_extended_ && (ch3_slot_detune_ != std::array<int16_t, 4>{} || own_lfo)) {
            // Operators of their own pitch: channel 3's special mode, as the extension parts use.
            ch3_extended_ = true;
            stream_.Write(reg::TimerControl, reg::Channel3Separate);
        }
        if (ch == 2 && ch3_extended_) {
            for (int op = 0; op < 4; ++op) {
                if ((s.slots & (1 << op)) == 0) continue;
                const auto [high, low] = frequency(ch3_slot_detune_[static_cast<size_t>(op)], static_cast<uint8_t>(1 << op));
                // Operator 4 takes the channel's own frequency.
                stream_.WritePair(op < 3 ? reg::ExtraBlockFnumHighOf(op) : reg::ChannelRegister(reg::BlockFnumHigh, 2), high,
                                  op < 3 ? reg::ExtraFnumLowOf(op) : reg::ChannelRegister(reg::FnumLow, 2), low);
            }
        } else {
            const auto [high, low] = frequency(0, 0);
            stream_.WritePair(reg::ChannelRegister(reg::BlockFnumHigh, ch), high, reg::ChannelRegister(reg::FnumLow, ch), low);
        }
    }
    // A volume given for one note takes the place of the part's volume.
    int volume = p.volume_once_on ? p.volume_once : p.volume;
    volume = Lowered(volume, mix, 0);
    for (int i = 0; i < 4; ++i) {
        const uint8_t bit = OperatorBit[static_cast<size_t>(i)];
        if ((s.slots & bit) == 0) continue;
        // A key-on sets the carriers' levels afresh, as PMD sets the volume at each note.
        if (s.key_pending && (carriers & bit)) put_[reg::OperatorRegister(reg::TotalLevel, ch, i)] = -1;
        const int lfo = LfoVolume(s, bit, carriers);
        // The register holds attenuation, so volume counts backwards from 127: a voice level of 4
        // at volume 110 gives 4 + 127 - 110 = 21. A positive LFO value makes the operator louder.
        const int voice_tl = s.voice[static_cast<size_t>(4 + i)];
        // The others keep the voice's level (moved by a volume LFO on them).
        const int tl = (carriers & bit) ? voice_tl + 127 - volume - lfo : voice_tl - lfo;
        Put(reg::OperatorRegister(reg::TotalLevel, ch, i), static_cast<uint8_t>(std::clamp(tl, 0, 127)));
    }
    const uint8_t sensitivity = s.hw_lfo_wait ? 0 : s.hw_lfo;
    // Parts 11 to 13 leave pan and sensitivity alone: the register belongs to the whole of channel
    // 3, which part 2 sets.
    if (part != 11 && part != 12 && part != 13) Put(reg::ChannelRegister(reg::PanSensitivity, ch), static_cast<uint8_t>((p.pan & 0xC0) | sensitivity));
    if (s.hw_lfo_wait) --s.hw_lfo_wait;
    if (s.key_pending) {
        s.key_pending = false;
        // The chip starts its envelopes when a key goes from off to on, so a note still held must
        // be released first.
        if (s.keyed) FmKey(part, false);
        if (p.tone != 0) {
            // sk: these operators key on so many ticks after the others.
            const uint8_t late = s.key_delay ? static_cast<uint8_t>(s.key_delay_operators & s.slots) : 0;
            FmKey(part, true, static_cast<uint8_t>(s.slots & ~late));
            // The operators held back are remembered only as a count of ticks; when it runs out,
            // the branch below keys all the part's operators, which leaves those already on
            // undisturbed.
            s.key_wait = late ? s.key_delay : 0;
        }
    } else if (s.key_wait && s.keyed && --s.key_wait == 0) {
        FmKey(part, true);
    }
    // Comes last, so this tick used the values from before the clock: a note whose LFOs were
    // restarted begins at 0.
    AdvanceLfos(s);
}

// Brings one SSG part up to date: envelope, level and tone period. While an effect has the third
// channel the part still runs its envelope and LFOs but writes neither tone nor level, so it can
// carry on in step afterwards.
void SoundDriver::UpdateSsg(int part, const PartState& p, const SoundMix& mix, bool audible) {
    Part& s = parts_[static_cast<size_t>(part)];
    const int ch = part - 6;
    const bool borrowed = ch == 2 && effect_.sounding();  // part I muted under an effect
    const uint16_t level_at = static_cast<uint16_t>(reg::SsgLevel + ch);
    if (s.key_pending) {
        s.key_pending = false;
        s.envelope.Start();
        put_[level_at] = -1;  // a key-on writes the level afresh
        if (noise_held_ && !effect_.sounding()) {
            noise_held_ = false;
            stream_.Write(reg::SsgNoisePeriod, noise_period_);
        }
    } else {
        // Not done in the tick of a key-on, so that the envelope's first value is heard for a full
        // tick.
        AdvanceEnvelope(s);
    }
    int level = 0;
    if (audible && s.envelope.stage != SsgEnvelope::Stage::Off) {
        level = s.envelope.Apply((p.volume_once_on ? p.volume_once : p.volume) + LfoVolume(s, 0, 0));
        level = Lowered(level, mix, 1);
    }
    if (audible && p.tone != 0 && !borrowed) {
        // DX1: detune and LFO as one value in o1's units, scaled to the sounding octave.
        const int moved = s.detune + LfoPitch(s);
        const int steps = s.detune_extended ? pitch::ExtendedSteps(moved, pitch::Octave(p.note)) : moved;
        // The register is a period, so raising the pitch subtracts from it. It has 12 bits, and
        // the lower limit keeps it from reaching 0.
        const int t = std::clamp(p.tone - steps - p.pitch_offset, 1, 0xFFF);
        stream_.Write(reg::SsgTone(ch), static_cast<uint8_t>(t));
        stream_.Write(static_cast<uint16_t>(reg::SsgTone(ch) + 1), static_cast<uint8_t>(t >> 8));
    }
    // Written when it changes (or at a key-on): a raw "y" write there, the hardware envelope's
    // bit, lasts until then.
    if (borrowed) put_[level_at] = -1;  // the effect's own writes go there meanwhile
    else Put(level_at, static_cast<uint8_t>(level));
    AdvanceLfos(s);
}

// Brings the ADPCM part up to date: envelope, level, pan and playing speed, and at a key-on the
// sample itself. Without a sample bank, or when not audible, it stops the chip and only lets the
// LFOs run on.
void SoundDriver::UpdatePcm(int part, const PartState& p, const SoundMix& mix, bool audible) {
    Part& s = parts_[static_cast<size_t>(part)];
    if (!audible || !pcm_) {
        if (s.key_pending || chip_.adpcm().playing()) stream_.Write(reg::AdpcmControl, reg::AdpcmReset);
        s.key_pending = false;
        AdvanceLfos(s);
        return;
    }
    if (s.key_pending) s.envelope.Start();
    else AdvanceEnvelope(s);
    if (s.envelope.by_rates && s.envelope.stage == SsgEnvelope::Stage::Release && s.envelope.level == 0) {
        s.envelope.stage = SsgEnvelope::Stage::Off;  // released to silence: the sample ends
        stream_.Write(reg::AdpcmControl, reg::AdpcmReset);
    }
    const int volume = Lowered(s.envelope.ApplyLinear((p.volume_once_on ? p.volume_once : p.volume) + LfoVolume(s, 0, 0)), mix, 2);
    AdvanceLfos(s);
    stream_.Write(reg::AdpcmLevel, static_cast<uint8_t>(volume));
    stream_.Write(reg::AdpcmOutput, static_cast<uint8_t>((p.pan & 0xC0) | reg::AdpcmWideMemory));
    if (p.note == 0xFF) return;
    // Delta-N grows with the pitch, so detune and LFO are added here where the SSG subtracts them;
    // the register pair holds 16 bits.
    const int delta_n = std::clamp(p.tone + p.pitch_offset + s.detune + LfoPitch(s), 1, 0xFFFF);
    stream_.Write(reg::AdpcmDeltaNLow, static_cast<uint8_t>(delta_n));
    stream_.Write(reg::AdpcmDeltaNHigh, static_cast<uint8_t>(delta_n >> 8));
    if (!s.key_pending) return;
    s.key_pending = false;
    const PcmBank::Sample& sample = pcm_->samples[s.pcm_voice];
    // An empty entry starts nothing, but the key-on is used up.
    if (sample.stop < sample.start || (sample.start == 0 && sample.stop == 0)) return;
    if (!s.pcm_repeat) return StartAdpcm(sample.start, sample.stop, false);
    auto inside = [&](int at) { return static_cast<uint16_t>(std::clamp<int>(at, sample.start, sample.stop)); };
    // For a sample in blocks 100 to 200, a repeat start of 20 is block 110 and one of -20 is block
    // 191; a repeat stop of 0 is the end, 200, and -20 is 190. Both are kept inside the sample.
    const uint16_t loop_start = inside(s.repeat_start >= 0 ? sample.start + Blocks(s.repeat_start) : sample.stop + 1 + Blocks(s.repeat_start));
    const uint16_t loop_stop = inside(s.repeat_stop > 0 ? sample.start + Blocks(s.repeat_stop) : sample.stop + Blocks(s.repeat_stop));
    // The first pass runs from the sample's own start. The stop is never set before the loop's
    // start.
    StartAdpcm(sample.start, std::max(loop_start, loop_stop), true);
    // The chip starts each repeat from its start address as it stands then.
    stream_.Write(reg::AdpcmStartLow, static_cast<uint8_t>(loop_start));
    stream_.Write(reg::AdpcmStartHigh, static_cast<uint8_t>(loop_start >> 8));
}

// The reset ends whatever is playing before the addresses change, and the start command comes last
// so that it finds both addresses complete.
void SoundDriver::StartAdpcm(uint16_t start, uint16_t stop, bool repeat) {
    stream_.Write(reg::AdpcmControl, reg::AdpcmReset);
    stream_.Write(reg::AdpcmStartLow, static_cast<uint8_t>(start));
    stream_.Write(reg::AdpcmStartHigh, static_cast<uint8_t>(start >> 8));
    stream_.Write(reg::AdpcmStopLow, static_cast<uint8_t>(stop));
    stream_.Write(reg::AdpcmStopHigh, static_cast<uint8_t>(stop >> 8));
    stream_.Write(reg::AdpcmControl, repeat ? reg::AdpcmStartRepeat : reg::AdpcmStart);
}

void SoundDriver::UpdateRhythmLevel(const SoundMix& mix) {
    // These levels are in decibel steps, so volume-down and fade are subtracted rather than
    // multiplied: a master level of 48 with a down value of 128 and no fade becomes 40.
    const int down = RhythmSteps(VolumeDown(mix, 3)) + RhythmSteps(mix.fade_level);
    stream_.Write(reg::RhythmTotalLevel, static_cast<uint8_t>(std::max(0, rhythm_master_ - down)));
    for (int i = 0; i < 6; ++i)
        stream_.Write(static_cast<uint16_t>(reg::RhythmLevel + i), static_cast<uint8_t>(rhythm_pans_[static_cast<size_t>(i)] | rhythm_levels_[static_cast<size_t>(i)]));
}

// The sources, as the callers number them: 0 FM, 1 SSG, 2 ADPCM, 3 rhythm. The tune's absolute
// value wins over the mix's; otherwise its offset is added and the sum kept to a byte.
uint8_t SoundDriver::VolumeDown(const SoundMix& mix, int source) const {
    const size_t k = static_cast<size_t>(source);
    const TuneVolumeDown& tune = tune_volume_down_[k];
    return static_cast<uint8_t>(tune.absolute ? tune.value : std::clamp(mix.volume_down[k] + tune.offset, 0, 255));
}

void SoundDriver::WriteMixer() {
    const uint8_t off = Mixer();
    if (!effect_.sounding()) stream_.Write(reg::SsgMixer, off);  // else the effect's next step takes it
}

uint8_t SoundDriver::Mixer() const {
    // A bit set turns a channel's tone (0-2) or noise (3-5) off; each SSG part gives the
    // bits of its own channel.
    uint8_t off = 0x3F;
    for (int ch = 0; ch < 3; ++ch) {
        const uint8_t mix = parts_[static_cast<size_t>(6 + ch)].ssg_mix;
        // In ssg_mix a set bit means on, in the register off, hence the inversion. Three parts at
        // 0x07 each clear their own tone bit, which leaves 0x38: tones on, noise off.
        off = static_cast<uint8_t>(off & ~(mix & ((1u << ch) | (8u << ch))));
    }
    return off;
}

// Volume-down first, then the fade, each rounding down: 100 with 64 gives 75, and a fade of 128
// makes it 37.
int SoundDriver::Lowered(int volume, const SoundMix& mix, int source) const {
    return Scaled(Scaled(volume, VolumeDown(mix, source)), mix.fade_level);
}

// Run once when the tune stops. FM notes are keyed off and may ring out in their release, while
// SSG levels, rhythm sounds and ADPCM are cut. Pending hits are dropped so that they do not sound
// in a later tune.
void SoundDriver::Silence() {
    for (int part = 0; part < 6; ++part) FmKey(part, false);
    ch3_keyed_ = 0;
    effect_.Stop(stream_, Mixer());
    for (int ch = 0; ch < 3; ++ch) stream_.Write(static_cast<uint16_t>(reg::SsgLevel + ch), 0);
    stream_.Write(reg::RhythmKey, reg::RhythmDumpAll);
    stream_.Write(reg::AdpcmControl, reg::AdpcmReset);
    pending_shots_ = pending_opna_ = 0;
}

// Call it after the sequencer's tick and before the sound of that tick is rendered. The effect is
// settled first because the SSG parts depend on it, and rhythm levels are written before the
// rhythm keys so that hits start at this tick's level.
void SoundDriver::AfterTick(const Sequencer& sequencer, const SoundMix& mix) {
    frozen_ = mix.paused;
    if (!sequencer.playing()) {
        if (playing_) Silence();
        playing_ = false;
        return;
    }
    playing_ = true;
    slow_steps_ = mix.slow_steps;
    UpdateSsgEffect(sequencer, mix);
    // Done before the parts are updated, so that part 2 already uses the separate frequencies in
    // the same tick.
    if (!ch3_extended_ && (sequencer.part(11).present || sequencer.part(12).present || sequencer.part(13).present)) {
        ch3_extended_ = true;
        stream_.Write(reg::TimerControl, reg::Channel3Separate);
    }
    for (int part = 0; part < TableParts; ++part) {
        const PartState& p = sequencer.part(part);
        const PartKind kind = KindOfPart(part);
        const bool audible = p.present && !p.ended && !mix.masked[static_cast<size_t>(MaskNumber(part))] &&
                             !parts_[static_cast<size_t>(part)].mml_masked;
        // The first six parts are updated even when the tune lacks them, which keeps their
        // channels silent.
        if (kind == PartKind::Fm && (p.present || part < 6)) UpdateFm(part, p, mix, audible && p.present);
        else if (kind == PartKind::Ssg) UpdateSsg(part, p, mix, audible);
        else if (part == 9) UpdatePcm(part, p, mix, audible);
    }
    UpdateRhythmLevel(mix);
    uint8_t keys = 0;
    // Drum patterns and direct rhythm hits have separate masks. What is masked is cleared below
    // all the same, and does not sound later.
    if (!mix.masked[RhythmPart] && !parts_[RhythmPart].mml_masked) keys |= pending_shots_;
    if (!mix.masked[14]) keys |= pending_opna_;
    if (keys) stream_.Write(reg::RhythmKey, keys);
    pending_shots_ = pending_opna_ = 0;
}

// A millisecond is 44.1 samples: 44 are returned and the rest carried, so ten calls make 441. The
// result counts from the stream's present time, so each call must be followed by running the
// stream up to it.
uint64_t SoundDriver::StreamTimeAfter(uint64_t ns) {
    // Whole stream samples of 44 100 a second; the remainder carries to the next call.
    const uint64_t total = ns * StreamRateHz + stream_remainder_;
    stream_remainder_ = total % 1'000'000'000ull;
    return stream_.now() + total / 1'000'000'000ull;
}

// Appends the chip's frames up to stream time `to`. The buffer is grown by the exact frame count
// first, since Run writes through a plain pointer.
void SoundDriver::RenderChipTo(uint64_t to, std::vector<int32_t>& out) {
    const size_t start = out.size();
    out.resize(start + 2 * stream_.FramesTo(to));
    stream_.Run(to, out.data() + start, frozen_);
}

void SoundDriver::RenderChip(uint64_t ns, std::vector<int32_t>& out) { RenderChipTo(StreamTimeAfter(ns), out); }

void SoundDriver::RenderTo(uint64_t to, std::vector<int16_t>& out) {
    chip_buffer_.clear();
    RenderChipTo(to, chip_buffer_);
    const size_t had = out.size();
    resampler_.Process(chip_buffer_.data(), static_cast<int>(chip_buffer_.size() / 2), out);
    // Counts the host frames made so far, which FinishRender compares with the number due.
    host_frames_ += (out.size() - had) / 2;
}

// Supplies the frames the resampler still holds back because its filter looks ahead, then cuts the
// output to the exact length. Call it once, after the last Render or RenderTo.
void SoundDriver::FinishRender(std::vector<int16_t>& out) {
    // The frames whose time lies within the time rendered: Render's nanoseconds, or the
    // stream samples of RenderTo. The chip plays on with no write after the end, so a
    // recorded stream played again ends as it does here.
    const uint64_t end = stream_.now();
    // Rounds a partly covered frame up; the small subtraction keeps floating-point error from
    // turning exactly 48000 frames into 48001. The larger of the two times counts, as rendered_ns_
    // stays behind when RenderTo is used directly.
    const auto wanted = static_cast<uint64_t>(std::max(std::ceil(static_cast<double>(rendered_ns_) * host_rate() / 1e9 - 1e-6),
                                                       std::ceil(static_cast<double>(end) * host_rate() / StreamRateHz - 1e-6)));
    const size_t had = out.size();
    for (uint64_t to = end; host_frames_ < wanted;) {
        // Goes on about a millisecond at a time until enough frames have come out.
        to += StreamRateHz / 1000;
        chip_buffer_.clear();
        chip_buffer_.resize(2 * stream_.FramesTo(to));
        stream_.RunHeld(to, chip_buffer_.data(), frozen_);
        const size_t before = out.size();
        resampler_.Process(chip_buffer_.data(), static_cast<int>(chip_buffer_.size() / 2), out);
        host_frames_ += (out.size() - before) / 2;
    }
    // Removes the overshoot of the last round, but no more than was added in this call: earlier
    // frames may already have been handed on.
    const size_t extra = std::min<size_t>(static_cast<size_t>(host_frames_ - wanted), (out.size() - had) / 2);
    out.resize(out.size() - 2 * extra);
    host_frames_ -= extra;
}

void SoundDriver::Render(uint64_t ns, std::vector<int16_t>& out) {
    // Keeps the exact time asked for, which whole stream samples would round off, for
    // FinishRender's frame count.
    rendered_ns_ += ns;
    RenderTo(StreamTimeAfter(ns), out);
}

}  // namespace kobri::standin::sound
