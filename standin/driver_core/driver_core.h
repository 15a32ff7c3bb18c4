// The stand-in music driver: PMD's requests (INT 60h) and PDR's (INT 64h) over one 64 KB
// segment laid out as layout.h says. The resident `pmd` process hosts it with the segment
// in shared memory; deterministic tests host it in-process. It keeps its authoritative
// state privately and writes the driver-visible bytes into the segment; the bytes the
// program writes there (volume-down values, rhythm hits) are read back, never overwritten
// from a private copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/register_block.h"
#include "standin/driver_core/layout.h"

namespace kobri::standin {

struct DriverOptions {
    uint8_t version_byte = 0x48;
    bool pdr = false;
    uint8_t board = 1;  // the code of function 09h
};

class DriverCore {
public:
    // `segment` is SegmentBytes long and outlives the core; `segment_address` is where the
    // machine maps it (pointers the driver returns carry it in DS).
    DriverCore(uint8_t* segment, uint16_t segment_address, DriverOptions options);

    // Writes the entry bytes and the initial work areas.
    void Install();

    void Request(RegisterBlock& regs);     // INT 60h
    void PdrRequest(RegisterBlock& regs);  // INT 64h

    // One FM-timer tick: the sequencer advances and the work areas are updated.
    void Tick();
    // Time between ticks at the current tempo.
    uint64_t TickPeriodUs() const;

    // The routine registered with function 13h (0:0 none).
    FarPointer Hook() const;

    const DriverOptions& options() const { return options_; }
    uint8_t* segment() { return segment_; }
    uint16_t segment_address() const { return segment_address_; }

    // Test helpers until music files are loaded: set the file name and a memo text
    // directly (memo n = 1..4; empty removes it).
    void SetFileNameForTest(std::string_view name);
    void SetMemoForTest(int n, std::string_view text);

private:
    uint8_t Byte(uint16_t offset) const { return segment_[offset]; }
    void SetByte(uint16_t offset, uint8_t v) { segment_[offset] = v; }
    void SetWord(uint16_t offset, uint16_t v) {
        segment_[offset] = static_cast<uint8_t>(v);
        segment_[static_cast<uint16_t>(offset + 1)] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t Work(uint16_t field) const { return static_cast<uint16_t>(layout::DriverWorkBase + field); }
    void BumpGeneration();

    uint8_t* segment_;
    uint16_t segment_address_;
    DriverOptions options_;
    bool paused_ = false;
    bool playing_ = false;
    uint8_t pps_ = 0;
    uint16_t pdr_mode_ = 0;
    uint16_t memo_offsets_[5] = {};
};

}  // namespace kobri::standin
