/*
 * Serves the INT 67h expanded memory functions for the machine: a program allocates pages under a
 * handle, then maps them one by one into the windows of the page frame. Attach installs the
 * routine, and Call picks the function from AH and returns the status there. The handles own the
 * page storage while the frame table and the machine's memory only refer to it, so windows have to
 * be cleared before pages are freed.
 */
#include "platform/ems_manager.h"

#include <algorithm>
#include <cstring>

#include "platform/address_map.h"

namespace kobri::platform {

namespace {

// Programs detect an expanded memory manager by comparing the eight characters at this offset in
// the segment of vector 67h. They end at 11h, clear of the routine at 20h.
constexpr uint16_t DeviceNameOffset = 0x000A;
constexpr uint16_t EntryOffset = 0x0020;
constexpr char DeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

uint32_t FramePageIndex(uint8_t physical) {
    return Memory::Linear(address_map::EmsFrameSegment, 0) / Memory::PageBytes + physical;
}

}  // namespace

// Slot 0 is taken by the system handle, so at most MaxHandles - 1 handles can be given out.
EmsManager::EmsManager(uint16_t free_pages, int handle_limit)
    : total_pages_(free_pages), free_pages_(free_pages), handle_limit_(std::clamp(handle_limit, 0, MaxHandles - 1)) {
    handles_[0].open = true;  // the system handle, with no pages
}

EmsManager::~EmsManager() { Detach(); }

// A limit below the number of open handles closes none of them; Allocate refuses new ones until
// enough are released.
void EmsManager::set_handle_limit(int limit) { handle_limit_ = std::clamp(limit, 0, MaxHandles - 1); }

// The routine placed here captures this object and the machine's address is kept, so both must
// stay alive and in place until Detach.
void EmsManager::Attach(Machine& machine) {
    machine_ = &machine;
    Memory& memory = machine.memory();
    for (int i = 0; i < 8; ++i)
        memory.WriteByte(address_map::EmsHandlerSegment, static_cast<uint16_t>(DeviceNameOffset + i),
                         static_cast<uint8_t>(DeviceName[i]));
    const FarPointer entry{address_map::EmsHandlerSegment, EntryOffset};
    machine.PlaceRoutine(entry, [this](RegisterBlock& r) { Call(r); });
    machine.SetVector(0x67, entry);
}

// machine_ is cleared last because Unmap needs it to take the pages out of memory. A second call,
// such as the destructor's after an explicit Detach, returns at once.
void EmsManager::Detach() {
    if (!machine_) return;
    for (uint8_t p = 0; p < PhysicalPages; ++p) Unmap(p);
    machine_->RemoveRoutine({address_map::EmsHandlerSegment, EntryOffset});
    machine_->SetVector(0x67, {});
    machine_ = nullptr;
}

void EmsManager::Call(RegisterBlock& r) {
    EmsStatus status = EmsStatus::Ok;
    switch (r.ah()) {
    case 0x40: break;  // status
    case 0x41: r.bx = address_map::EmsFrameSegment; break;
    case 0x42:
        r.bx = free_pages_;
        r.dx = total_pages_;
        break;
    // DX is passed by reference and receives the new handle; when Allocate fails it keeps the
    // caller's value.
    case 0x43: status = Allocate(r.bx, r.dx); break;
    case 0x44: status = Map(r.al(), r.bx, r.dx); break;
    case 0x45: status = Release(r.dx); break;
    case 0x46: r.set_al(0x40); break;
    case 0x53: status = HandleName(r); break;
    default: status = EmsStatus::UndefinedFunction; break;
    }
    r.set_ah(static_cast<uint8_t>(status));
}

// Handle 0 passes, as it is open from the start; Map and Release therefore exclude it themselves.
bool EmsManager::Valid(uint16_t handle) const { return handle < MaxHandles && handles_[handle].open; }

int EmsManager::open_handles() const {
    return static_cast<int>(std::count_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return h.open; }));
}

uint16_t EmsManager::pages_of(uint16_t handle) const {
    return Valid(handle) ? static_cast<uint16_t>(handles_[handle].pages.size()) : 0;
}

std::array<char, 8> EmsManager::name_of(uint16_t handle) const { return Valid(handle) ? handles_[handle].name : std::array<char, 8>{}; }

EmsStatus EmsManager::Allocate(uint16_t pages, uint16_t& handle) {
    if (pages == 0) return EmsStatus::ZeroPages;
    // Tested before the free count to tell a request that can never succeed from one that may
    // after a release. With 64 pages in total and 10 free, 100 fails here and 20 on the next line.
    if (pages > total_pages_) return EmsStatus::NotEnoughTotalPages;
    if (pages > free_pages_) return EmsStatus::NotEnoughFreePages;
    if (open_handles() >= handle_limit_) return EmsStatus::NoMoreHandles;
    for (uint16_t h = 1; h < MaxHandles; ++h) {
        Handle& slot = handles_[h];
        if (slot.open) continue;
        slot.open = true;
        slot.name = {};
        slot.pages.clear();
        // The trailing parentheses zero the page, so a new handle never shows what a released one
        // left behind.
        for (uint16_t i = 0; i < pages; ++i) slot.pages.emplace_back(new uint8_t[PageBytes]());
        free_pages_ = static_cast<uint16_t>(free_pages_ - pages);
        handle = h;
        return EmsStatus::Ok;
    }
    return EmsStatus::NoMoreHandles;
}

EmsStatus EmsManager::Map(uint8_t physical, uint16_t logical, uint16_t handle) {
    if (!Valid(handle) || handle == 0) return EmsStatus::InvalidHandle;
    if (physical >= PhysicalPages) return EmsStatus::PhysicalPageOutOfRange;
    // Logical page FFFFh empties the window, but still needs an open handle other than 0.
    if (logical == 0xFFFF) {
        Unmap(physical);
        return EmsStatus::Ok;
    }
    Handle& h = handles_[handle];
    // A handle with 4 pages accepts logical pages 0 to 3.
    if (logical >= h.pages.size()) return EmsStatus::LogicalPageOutOfRange;
    frame_[physical] = {handle, logical, true};
    if (machine_) machine_->memory().MapPage(FramePageIndex(physical), h.pages[logical].get());
    return EmsStatus::Ok;
}

void EmsManager::Unmap(uint8_t physical) {
    frame_[physical] = {};
    if (machine_) machine_->memory().MapPage(FramePageIndex(physical), nullptr);
}

EmsStatus EmsManager::Release(uint16_t handle) {
    if (!Valid(handle) || handle == 0) return EmsStatus::InvalidHandle;
    // The frame must never point at pages that are gone.
    for (uint8_t p = 0; p < PhysicalPages; ++p)
        if (frame_[p].mapped && frame_[p].handle == handle) Unmap(p);
    Handle& h = handles_[handle];
    // The page count has to be read before the slot is reset, which drops the pages and the name
    // and leaves the handle free for Allocate.
    free_pages_ = static_cast<uint16_t>(free_pages_ + h.pages.size());
    h = Handle{};
    return EmsStatus::Ok;
}

EmsStatus EmsManager::HandleName(RegisterBlock& r) {
    if (r.al() > 1) return EmsStatus::InvalidSubfunction;
    if (!Valid(r.dx)) return EmsStatus::InvalidHandle;
    Handle& h = handles_[r.dx];
    Memory& memory = machine_->memory();
    for (uint16_t i = 0; i < 8; ++i) {
        // Subfunction 0 writes the name to ES:DI, 1 sets it from DS:SI. The cast wraps offsets
        // within the segment: with DI = FFFCh, the fifth character goes to 0000h.
        if (r.al() == 0) memory.WriteByte(r.es, static_cast<uint16_t>(r.di + i), static_cast<uint8_t>(h.name[i]));
        else h.name[i] = static_cast<char>(memory.ReadByte(r.ds, static_cast<uint16_t>(r.si + i)));
    }
    return EmsStatus::Ok;
}

}  // namespace kobri::platform
