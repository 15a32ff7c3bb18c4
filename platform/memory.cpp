/*
 * Fills the page table of the address space and moves blocks through it. The block calls look up
 * the page again for each byte, so a range may cross remapped pages or wrap past 1 MB.
 */
#include "platform/memory.h"

namespace kobri::platform {

Memory::Memory() : own_(new uint8_t[size_t{PageCount} * PageBytes]()) {
    for (uint32_t i = 0; i < PageCount; ++i) pages_[i].store(own_.get() + size_t{i} * PageBytes);
}

void Memory::MapPage(uint32_t index, uint8_t* backing) {
    pages_[index % PageCount].store(backing ? backing : own_.get() + size_t{index % PageCount} * PageBytes,
                                    std::memory_order_release);
    // Remapping changes what the page shows without going through WriteByte, so the renderer is
    // told here.
    if (index == TextVramPage) MarkTextDirty();
}

// With overlapping ranges, a destination one byte above the source repeats the first byte through
// the whole block.
void Memory::Copy(uint32_t destination, uint32_t source, uint32_t bytes) {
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
