/*
 * Register writes wait in a ring, each with a sample time, until Advance hands them to the chip
 * between stretches of generated frames. Queuing updates the shadow at once, while the chip
 * changes only on Apply. The ring is read strictly from its head, so no write overtakes an earlier
 * one.
 */
#include "standin/sound/chip_stream.h"

#include <algorithm>

namespace kobri::standin::sound {

ChipStream::ChipStream(Opna& chip) : chip_(chip), ring_(Capacity) {
    // A write made to the chip directly after this would leave the shadow stale.
    for (uint16_t a = 0; a < reg::End; ++a) shadow_[a] = chip.Read(a);
}

void ChipStream::Apply(const TimedWrite& w) {
    chip_.Write(w.address, w.value);
    if (log_) log_->push_back(w);
}

uint64_t ChipStream::Take() {
    const uint64_t at = std::max(now_, next_free_);
    if (!burst_) next_free_ = at + 1;
    return at;
}

void ChipStream::WriteThrough(uint16_t address, uint8_t value) {
    // Must come before Take: flushing pulls next_free_ back to now_.
    if (count_ == Capacity) Flush();
    Queue({Take(), address, value});
}

void ChipStream::Write(uint16_t address, uint8_t value) {
    if (skip_unchanged_ && Unchanged(address, value)) Take();
    else WriteThrough(address, value);
}

void ChipStream::WritePair(uint16_t high_address, uint8_t high, uint16_t low_address, uint8_t low) {
    if (skip_unchanged_ && Unchanged(high_address, high) && Unchanged(low_address, low)) {
        Take();
        Take();
        return;
    }
    WriteThrough(high_address, high);
    WriteThrough(low_address, low);
}

void ChipStream::WriteAt(uint64_t sample, uint16_t address, uint8_t value) {
    if (count_ == Capacity) Flush();
    const uint64_t at = std::max(now_, sample);
    next_free_ = std::max(next_free_, at + 1);
    Queue({at, address, value});
}

void ChipStream::Flush() {
    for (; count_ > 0; --count_) {
        TimedWrite& w = ring_[head_];
        // The log then shows when the chip really took the write.
        w.sample = now_;
        Apply(w);
        head_ = (head_ + 1) % Capacity;
    }
    next_free_ = now_;
}

void ChipStream::Queue(const TimedWrite& w) {
    shadow_[w.address & (reg::End - 1)] = w.value;
    ring_[(head_ + count_) % Capacity] = w;
    ++count_;
    ++queued_;
}

void ChipStream::BeginBurst() {
    next_free_ = std::max(now_, next_free_);
    burst_ = true;
}

void ChipStream::EndBurst() {
    burst_ = false;
    // Moves on even after an empty burst: one begun at sample 0 leaves 1 as the next free sample.
    ++next_free_;
}

void ChipStream::Run(uint64_t to, int32_t* stereo, bool silent) { Advance(to, stereo, silent, true); }

void ChipStream::RunHeld(uint64_t to, int32_t* stereo, bool silent) { Advance(to, stereo, silent, false); }

void ChipStream::Advance(uint64_t to, int32_t* stereo, bool silent, bool apply) {
    uint64_t frame = ChipFrameOf(now_);
    int32_t* out = stereo;
    auto generate = [&](uint64_t until) {
        while (frame < until) {
            const int n = static_cast<int>(std::min<uint64_t>(until - frame, 4096));
            if (!silent) chip_.Generate(out, n);
            out += 2 * n;
            frame += static_cast<uint64_t>(n);
        }
    };
    // A write due exactly at `to` stays queued for the next run.
    while (apply && count_ > 0 && ring_[head_].sample < to) {
        const TimedWrite& w = ring_[head_];
        // A write at sample 1 lands after two frames, as ChipFrameOf(1) = 2986 / 1323 = 2. For one
        // already overdue this generates nothing.
        generate(ChipFrameOf(w.sample));
        Apply(w);
        head_ = (head_ + 1) % Capacity;
        --count_;
    }
    generate(ChipFrameOf(to));
    // `out` has moved past every frame even though the chip generated none.
    if (silent) std::fill(stereo, out, 0);
    now_ = to;
}

}  // namespace kobri::standin::sound
