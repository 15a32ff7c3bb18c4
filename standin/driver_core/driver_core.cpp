#include "standin/driver_core/driver_core.h"

#include <algorithm>
#include <cstring>

namespace kobri::standin {

using namespace layout;

DriverCore::DriverCore(uint8_t* segment, uint16_t segment_address, DriverOptions options)
    : segment_(segment), segment_address_(segment_address), options_(options) {}

void DriverCore::Install() {
    std::memset(segment_, 0, SegmentBytes);
    static constexpr uint8_t Jump[2] = {0xEB, 0x04};
    std::memcpy(segment_ + PmdEntry, Jump, 2);
    std::memcpy(segment_ + PmdEntry + 2, "PMD", 3);
    SetByte(PmdEntry + 5, options_.version_byte);
    if (options_.pdr) {
        std::memcpy(segment_ + PdrSignature, Jump, 2);
        std::memcpy(segment_ + PdrSignature + 2, "PDR", 3);
    }
    SetWord(DriverWorkPointer, DriverWorkBase);
    for (int p = 0; p < PartTableEntries; ++p)
        SetWord(static_cast<uint16_t>(PartTable + 2 * p), PartWorkOffset(p));
    SetByte(Work(work::PlayState), 0xFF);
    for (int p = 0; p < PartTableEntries; ++p)
        SetByte(static_cast<uint16_t>(PartWorkOffset(p) + part::Note), 0xFF);
    BumpGeneration();
}

void DriverCore::BumpGeneration() {
    uint32_t g = 0;
    std::memcpy(&g, segment_ + Generation, 4);
    ++g;
    std::memcpy(segment_ + Generation, &g, 4);
}

void DriverCore::Request(RegisterBlock& r) {
    switch (r.ah()) {
    case 0x00:  // play from the top
        playing_ = true;
        paused_ = false;
        SetByte(Work(work::PlayState), 0);
        SetByte(Work(work::Pause), 0);
        SetWord(Work(work::Measure), 0);
        break;
    case 0x01:  // stop
        playing_ = false;
        paused_ = false;
        SetByte(Work(work::PlayState), 0xFF);
        SetByte(Work(work::Pause), 0);
        break;
    case 0x08: r.set_al(Byte(Work(work::FadeLevel))); break;
    case 0x09: r.set_al(options_.board); break;
    case 0x10:
        r.ds = segment_address_;
        r.dx = PartTable;
        break;
    case 0x13:
        SetWord(Work(work::HookOffset), r.dx);
        SetWord(Work(work::HookSegment), r.ds);
        break;
    case 0x17: r.set_al(pps_); break;
    case 0x18: pps_ = r.al() & 1; break;
    case 0x19: SetByte(Work(work::FadeLevel), r.al()); break;
    case 0x1A:
        if (playing_) {
            paused_ = true;
            SetByte(Work(work::Pause), 1);
        }
        break;
    case 0x1B:
        if (paused_) {
            paused_ = false;
            SetByte(Work(work::Pause), 0);
        }
        break;
    case 0x1D: {
        const int n = r.al();
        const uint16_t at = (n >= 1 && n <= 4) ? memo_offsets_[n] : 0;
        r.ds = at ? segment_address_ : 0;
        r.dx = at;
        break;
    }
    case 0x1E: {
        const int p = r.al() & 0x7F;
        if (p < PartTableEntries) {
            const uint16_t mask = static_cast<uint16_t>(PartWorkOffset(p) + part::Mask);
            SetByte(mask, static_cast<uint8_t>((r.al() & 0x80) ? (Byte(mask) & ~1) : (Byte(mask) | 1)));
        }
        break;
    }
    case 0x21:
        r.ds = segment_address_;
        r.dx = Work(work::FileName);
        break;
    default: break;
    }
    BumpGeneration();
}

void DriverCore::PdrRequest(RegisterBlock& r) {
    if (!options_.pdr) return;
    switch (r.ah()) {
    case 0x05: pdr_mode_ = r.dx; break;
    case 0x06: r.dx = pdr_mode_; break;
    default: break;
    }
}

void DriverCore::Tick() { BumpGeneration(); }

uint64_t DriverCore::TickPeriodUs() const { return 10000; }

FarPointer DriverCore::Hook() const {
    const uint16_t off = static_cast<uint16_t>(Byte(Work(work::HookOffset)) | (Byte(Work(work::HookOffset) + 1) << 8));
    const uint16_t seg = static_cast<uint16_t>(Byte(Work(work::HookSegment)) | (Byte(Work(work::HookSegment) + 1) << 8));
    return {seg, off};
}

void DriverCore::SetFileNameForTest(std::string_view name) {
    const uint16_t at = Work(work::FileName);
    std::memset(segment_ + at, 0, work::FileNameBytes);
    std::memcpy(segment_ + at, name.data(), std::min<size_t>(name.size(), work::FileNameBytes - 1));
}

void DriverCore::SetMemoForTest(int n, std::string_view text) {
    if (n < 1 || n > 4) return;
    if (text.empty()) {
        memo_offsets_[n] = 0;
        return;
    }
    // Memo texts of tests live at the end of the music area, 1 KB apiece.
    const uint16_t at = static_cast<uint16_t>(0xE000 + (n - 1) * 0x0400);
    const size_t len = std::min<size_t>(text.size(), 0x03FF);
    std::memcpy(segment_ + at, text.data(), len);
    segment_[at + len] = 0;
    memo_offsets_[n] = at;
}

}  // namespace kobri::standin
