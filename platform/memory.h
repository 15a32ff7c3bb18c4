// The real-mode address space: 1 MB with a 20-bit wrap, built from 16 KB pages.
//
// Each page is a pointer to backing bytes, so a page can be remapped without copying:
// the EMS page frame points at the manager's logical pages, and the driver's segment
// points into the memory shared with the driver process. Every access goes through
// std::atomic_ref (relaxed), because interrupt-time code and the renderer touch the
// same bytes from other threads; words are two byte accesses, little-endian, and may
// tear, which the program accepts.
//
// The text planes are kept twice: the program's, where every write lands and every read
// looks, and the shown ones, which the renderer draws. The main thread's writes reach the
// shown planes only when the program stops to wait (the machine's idle point presents
// them, under the interrupt lock), so a frame never holds half a pass: half a page of the
// list, a lyric line's first character. Writes at interrupt time (the meter routine at
// the driver's tick, the mouse handler), made inside an `InterruptTime` scope and always
// under the interrupt lock, land in both at once: the meters move while a pass is under
// way, and a cell the routine and the pass both write ends as the later writer left it,
// in both copies. The renderer reads the shown planes under the same lock, so a tick's
// burst lands whole too.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/register_block.h"

namespace kobri::platform {

class Memory {
public:
    static constexpr uint32_t PageBytes = 0x4000;
    static constexpr uint32_t PageCount = 0x100000 / PageBytes;
    static constexpr uint32_t AddressMask = 0xFFFFF;

    Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    static constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
        return ((uint32_t{segment} << 4) + offset) & AddressMask;
    }

    uint8_t ReadByte(uint32_t linear) const {
        linear &= AddressMask;
        return std::atomic_ref<uint8_t>(Page(linear)[linear % PageBytes])
            .load(std::memory_order_relaxed);
    }
    void WriteByte(uint32_t linear, uint8_t value) {
        linear &= AddressMask;
        std::atomic_ref<uint8_t> cell(Page(linear)[linear % PageBytes]);
        if (linear / PageBytes != TextVramPage) return cell.store(value, std::memory_order_relaxed);
        if (t_interrupt_time > 0) return WriteShown(linear % PageBytes, cell, value);
        // The label line and the fields are rewritten every pass with what they already
        // hold: only a real change is news for the renderer.
        if (cell.load(std::memory_order_relaxed) == value) return;
        cell.store(value, std::memory_order_relaxed);
        unpresented_.store(true, std::memory_order_relaxed);
    }
    uint16_t ReadWord(uint32_t linear) const {
        return static_cast<uint16_t>(ReadByte(linear) | (ReadByte(linear + 1) << 8));
    }
    void WriteWord(uint32_t linear, uint16_t value) {
        WriteByte(linear, static_cast<uint8_t>(value & 0xFF));
        WriteByte(linear + 1, static_cast<uint8_t>(value >> 8));
    }

    uint8_t ReadByte(uint16_t segment, uint16_t offset) const { return ReadByte(Linear(segment, offset)); }
    void WriteByte(uint16_t segment, uint16_t offset, uint8_t v) { WriteByte(Linear(segment, offset), v); }
    uint16_t ReadWord(uint16_t segment, uint16_t offset) const { return ReadWord(Linear(segment, offset)); }
    void WriteWord(uint16_t segment, uint16_t offset, uint16_t v) { WriteWord(Linear(segment, offset), v); }
    FarPointer ReadFarPointer(uint32_t linear) const {
        return {ReadWord(linear + 2), ReadWord(linear)};
    }
    void WriteFarPointer(uint32_t linear, FarPointer p) {
        WriteWord(linear, p.offset);
        WriteWord(linear + 2, p.segment);
    }

    // Block moves in ascending address order, byte by byte through the page table.
    void Copy(uint32_t destination, uint32_t source, uint32_t bytes);
    void Read(uint32_t linear, uint8_t* out, uint32_t bytes) const;
    void Write(uint32_t linear, const uint8_t* in, uint32_t bytes);
    void Fill(uint32_t linear, uint8_t value, uint32_t bytes);

    // Points page `index` at `backing` (PageBytes long, owned elsewhere and outliving the
    // mapping); nullptr gives the page its own storage back.
    void MapPage(uint32_t index, uint8_t* backing);

    // Code at interrupt time runs inside this scope (on its own thread, under the
    // interrupt lock): its writes to the text planes are shown at once.
    class InterruptTime {
    public:
        InterruptTime() { ++t_interrupt_time; }
        ~InterruptTime() { --t_interrupt_time; }
        InterruptTime(const InterruptTime&) = delete;
        InterruptTime& operator=(const InterruptTime&) = delete;
    };
    // The program's planes become the shown ones (interrupts off: the machine's idle
    // point); true when a shown byte changed, which is news for the renderer.
    bool PresentText();
    // A write of the main thread not yet presented.
    bool TextUnpresented() const { return unpresented_.load(std::memory_order_relaxed); }
    // What the renderer draws (read with interrupts off).
    uint8_t ReadShownByte(uint32_t linear) const {
        return std::atomic_ref<uint8_t>(shown_[linear % PageBytes]).load(std::memory_order_relaxed);
    }
    // `bytes` of the shown planes from `linear` on, as one plain copy: every writer of them
    // holds the interrupt lock, so the caller holding it too reads them still.
    void CopyShown(uint32_t linear, void* out, uint32_t bytes) const {
        std::memcpy(out, shown_.get() + linear % PageBytes, std::min(bytes, PageBytes - linear % PageBytes));
    }
    uint16_t ReadShownWord(uint16_t segment, uint16_t offset) const {
        const uint32_t linear = Linear(segment, offset);
        return static_cast<uint16_t>(ReadShownByte(linear) | (ReadShownByte(linear + 1) << 8));
    }
    // Whether what changed in the shown planes since the last take came from a pass the
    // program presented (not only from interrupt time): such a frame goes out at once.
    bool TakePassPresented() { return pass_presented_.exchange(false, std::memory_order_acq_rel); }
    bool PassPresented() const { return pass_presented_.load(std::memory_order_acquire); }

    // The renderer's handshake: writers set the flag after their stores (release); the
    // renderer clears it before it takes its snapshot (acquire). It follows the shown
    // planes.
    bool TakeTextDirty() { return text_dirty_.exchange(false, std::memory_order_acq_rel); }
    bool TextDirty() const { return text_dirty_.load(std::memory_order_acquire); }
    // `pass`: a presented pass, told even when interrupt-time writes made the planes dirty
    // first, since the renderer may be letting those wait for the frame interval.
    void MarkTextDirty(bool pass = false) {
        // Only the first write after the renderer's snapshot notifies it: the renderer sleeps
        // until then instead of looking at the planes on a timer.
        if (!pass && text_dirty_.load(std::memory_order_relaxed)) return;
        if (!text_dirty_.exchange(true, std::memory_order_seq_cst) || pass)
            if (TextObserver* o = text_observer_.load(std::memory_order_acquire)) o->OnTextChanged(pass);
    }
    // Told (from any thread) that the text planes changed: at most once between two
    // TakeTextDirty calls for writes at interrupt time, and once more for the first pass
    // presented among them. Set before the writers start and cleared after they stop.
    class TextObserver {
    public:
        virtual void OnTextChanged(bool pass) = 0;

    protected:
        ~TextObserver() = default;
    };
    void SetTextObserver(TextObserver* observer) { text_observer_.store(observer, std::memory_order_release); }

private:
    static constexpr uint32_t TextVramPage = 0xA0000 / PageBytes;
    static inline thread_local int t_interrupt_time = 0;

    void WriteShown(uint32_t offset, std::atomic_ref<uint8_t> cell, uint8_t value);

    std::unique_ptr<uint8_t[]> own_;
    std::unique_ptr<uint8_t[]> shown_;  // the shown copy of the text page
    // Remapped by the main program (EMS) while other threads read other pages: each entry
    // is an atomic pointer, so no reader ever sees one half-written.
    uint8_t* Page(uint32_t linear) const { return pages_[linear / PageBytes].load(std::memory_order_acquire); }
    std::array<std::atomic<uint8_t*>, PageCount> pages_ = {};
    std::atomic<bool> text_dirty_ = false;
    std::atomic<bool> unpresented_ = false;
    std::atomic<bool> pass_presented_ = false;
    std::atomic<TextObserver*> text_observer_ = nullptr;
};

}  // namespace kobri::platform
