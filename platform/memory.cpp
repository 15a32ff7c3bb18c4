/*
 * Keeps the program's memory and the drawn copy of its text page in step. Block moves go through
 * ReadByte and WriteByte, so address wrap, page mapping and text tracking hold for them as well.
 */
#include "platform/memory.h"

namespace kobri::platform {

Memory::Memory() : own_(new uint8_t[size_t{PageCount} * PageBytes]()), shown_(new uint8_t[PageBytes]()) {
    for (uint32_t i = 0; i < PageCount; ++i) pages_[i].store(own_.get() + size_t{i} * PageBytes);
}

void Memory::WriteShown(uint32_t offset, std::atomic_ref<uint8_t> cell, uint8_t value) {
    cell.store(value, std::memory_order_relaxed);
    std::atomic_ref<uint8_t> shown(shown_[offset]);
    // Compared with the shown byte, not the cell: the main thread may have left this same value in
    // the cell, not yet presented.
    if (shown.load(std::memory_order_relaxed) == value) return;
    shown.store(value, std::memory_order_relaxed);
    MarkTextDirty();
}

bool Memory::PresentText() {
    if (!unpresented_.exchange(false, std::memory_order_acq_rel)) return false;
    uint8_t* planes = Page(TextVramPage * PageBytes);
    bool changed = false;
    for (uint32_t i = 0; i < PageBytes; ++i) {
        const uint8_t v = std::atomic_ref<uint8_t>(planes[i]).load(std::memory_order_relaxed);
        std::atomic_ref<uint8_t> shown(shown_[i]);
        if (shown.load(std::memory_order_relaxed) == v) continue;
        shown.store(v, std::memory_order_relaxed);
        changed = true;
    }
    if (!changed) return false;
    // The pass is announced only if no earlier one is still waiting for TakePassPresented.
    MarkTextDirty(!pass_presented_.exchange(true, std::memory_order_acq_rel));
    return true;
}

void Memory::MapPage(uint32_t index, uint8_t* backing) {
    pages_[index % PageCount].store(backing ? backing : own_.get() + size_t{index % PageCount} * PageBytes,
                                    std::memory_order_release);
    // New backing changes the page without any WriteByte, so the next PresentText has to compare
    // it whole.
    if (index == TextVramPage) unpresented_.store(true, std::memory_order_relaxed);
}

void Memory::Copy(uint32_t destination, uint32_t source, uint32_t bytes) {
    // The ascending order shows when ranges overlap: copying 3 bytes from 0 to 1 turns A B C D
    // into A A A A.
    for (uint32_t i = 0; i < bytes; ++i) WriteByte(destination + i, ReadByte(source + i));
}

void Memory::Read(uint32_t linear, uint8_t* out, uint32_t bytes) const {
    for (uint32_t i = 0; i < bytes; ++i) out[i] = ReadByte(linear + i);
}

void Memory::Write(uint32_t linear, const uint8_t* in, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) WriteByte(linear + i, in[i]);
}

void Memory::Fill(uint32_t linear, uint8_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) WriteByte(linear + i, value);
}

}  // namespace kobri::platform
