// The expanded-memory manager behind INT 67h: 16 KB logical pages held by handles, and a
// 64 KB page frame of four physical pages, each an indirection onto the logical page
// mapped there (Memory::MapPage), so nothing written through the frame is lost when the
// mapping changes.
//
// Functions (AH in, AH = status out):
//   40h  status                                      -
//   41h  page frame segment                          BX = segment
//   42h  page counts                                 BX = unallocated pages, DX = total pages
//   43h  allocate BX pages                           DX = handle
//   44h  map AL = physical page, BX = logical page   (BX = FFFFh unmaps), DX = handle
//   45h  release DX = handle                         -
//   46h  version                                     AL = 40h (4.0)
//   5300h get name of DX into ES:DI (8 bytes)        -
//   5301h set name of DX from DS:SI (8 bytes)        -
// The manager's code segment carries the device name "EMMXXXX0" at offset 0Ah, which is
// how a program knows a manager is there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine.h"

namespace kobri::platform {

enum class EmsStatus : uint8_t {
    Ok = 0x00,
    InvalidHandle = 0x83,
    UndefinedFunction = 0x84,
    NoMoreHandles = 0x85,
    NotEnoughTotalPages = 0x87,
    NotEnoughFreePages = 0x88,
    ZeroPages = 0x89,
    LogicalPageOutOfRange = 0x8A,
    PhysicalPageOutOfRange = 0x8B,
    InvalidSubfunction = 0x8F,
};

class EmsManager {
public:
    static constexpr uint32_t PageBytes = 0x4000;
    static constexpr int PhysicalPages = 4;
    // Handle 0 belongs to the operating system in EMS 4.0; programs get 1 and up.
    static constexpr int MaxHandles = 255;

    // `free_pages` unallocated pages at start; at most `handle_limit` handles at a time
    // (as a manager's HANDLES= setting).
    explicit EmsManager(uint16_t free_pages, int handle_limit = MaxHandles - 1);
    ~EmsManager();
    EmsManager(const EmsManager&) = delete;
    EmsManager& operator=(const EmsManager&) = delete;

    // Writes the device name into the handler's segment, places the routine and points
    // vector 67h at it. Detach gives the frame back its own memory and clears the vector.
    void Attach(Machine& machine);
    void Detach();

    void Call(RegisterBlock& regs);

    // At most this many handles open at a time (a manager's HANDLES= setting).
    void set_handle_limit(int limit);

    // For tests and the aggregate.
    uint16_t free_pages() const { return free_pages_; }
    int open_handles() const;
    uint16_t pages_of(uint16_t handle) const;
    std::array<char, 8> name_of(uint16_t handle) const;

private:
    struct Handle {
        bool open = false;
        std::vector<std::unique_ptr<uint8_t[]>> pages;
        std::array<char, 8> name = {};
    };
    struct Mapping {
        uint16_t handle = 0;
        uint16_t logical = 0;
        bool mapped = false;
    };

    EmsStatus Allocate(uint16_t pages, uint16_t& handle);
    EmsStatus Map(uint8_t physical, uint16_t logical, uint16_t handle);
    EmsStatus Release(uint16_t handle);
    EmsStatus HandleName(RegisterBlock& regs);
    bool Valid(uint16_t handle) const;
    void Unmap(uint8_t physical);

    Machine* machine_ = nullptr;
    const uint16_t total_pages_;
    uint16_t free_pages_;
    int handle_limit_;
    std::array<Handle, MaxHandles> handles_ = {};
    std::array<Mapping, PhysicalPages> frame_ = {};
};

}  // namespace kobri::platform
