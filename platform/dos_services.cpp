/*
 * Answers a DOS program's INT 21h calls inside an emulated machine. Attach comes first: it keeps
 * the machine, points vectors 21h and 28h at routines in the ROM segment and lays out the memory
 * control blocks. From then on each INT 21h enters Call, which chooses by AH, leaves files and
 * directories to dos::Files() and puts the outcome into carry and AX. The disk transfer address
 * set by function 1Ah ties the two find calls together: it says where their results go and which
 * search is continued.
 */
#include "platform/dos_services.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/address_map.h"
#include "platform/dos_files.h"

namespace kobri::platform {

namespace {

using dos::DosError;

// DOS's data segment: the media byte of drive data, the default DTA, the list of lists.
constexpr uint16_t MediaByteOffset = 0x0010;
constexpr uint16_t FirstMcbPointerOffset = 0x0024;  // the word at ES:BX - 2
constexpr uint16_t ListOfListsOffset = 0x0026;
constexpr uint16_t DefaultDtaOffset = 0x0080;

// The chain (see the header).
constexpr uint16_t DosBlock = address_map::FirstMcbSegment;
constexpr uint16_t ResidentBlock = 0x0200;
constexpr uint16_t FreeLowBlock = 0x0300;
// A control block fills the one paragraph (16 bytes) before the memory it describes, hence the -
// 1.
constexpr uint16_t ProgramBlock = address_map::ProgramSegment - 1;
constexpr uint16_t DriverBlock = address_map::DriverSegment - 1;
constexpr uint16_t LastLowBlock = 0x9000;
// The last paragraph below A000h. Its block covers A000h up to D000h and belongs to DOS, so a
// program walking the chain does not take that range for free memory.
constexpr uint16_t SpanBlock = 0x9FFF;
constexpr uint16_t UpperBlock = 0xD000;
constexpr uint16_t UpperEnd = 0xE000;
constexpr uint16_t DosOwner = 0x0008;

// DTA fields of a find result.
constexpr uint16_t DtaAttribute = 0x15;
constexpr uint16_t DtaTime = 0x16;
constexpr uint16_t DtaDate = 0x18;
constexpr uint16_t DtaSize = 0x1A;
constexpr uint16_t DtaName = 0x1E;

void SetEsBx(RegisterBlock& r, FarPointer p) {
    r.es = p.segment;
    r.bx = p.offset;
}

// Day of the week, 0 for Sunday. January and February count with the year before, so that a leap
// day comes last. 1 January 2000: y = 1999, and 1999 + 499 - 19 + 4 + 0 + 1 = 2484, which leaves
// 6, a Saturday. A month outside 1-12 gives 0 and so never indexes past the table.
constexpr uint8_t Weekday(uint16_t y, uint8_t m, uint8_t d) {
    constexpr uint8_t t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 1 || m > 12) return 0;
    if (m < 3) --y;
    return static_cast<uint8_t>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

}  // namespace

// The routines placed here hold `this` and a reference to the machine, so both objects must stay
// where they are for as long as the machine can run them.
void DosServices::Attach(Machine& machine, const Settings& settings) {
    machine_ = &machine;
    major_ = settings.dos_major;
    drives_ = settings.drives;
    minor_ = settings.dos_minor;
    dta_ = {address_map::DosDataSegment, DefaultDtaOffset};

    const FarPointer int21{address_map::RomSegment, 0x0021};
    machine.PlaceRoutine(int21, [this](RegisterBlock& r) { Call(r); });
    machine.SetVector(0x21, int21);
    const FarPointer int28{address_map::RomSegment, 0x0028};
    machine.PlaceRoutine(int28, [&machine](RegisterBlock&) { machine.DosIdle(); });
    machine.SetVector(0x28, int28);

    Memory& m = machine.memory();
    m.WriteByte(address_map::DosDataSegment, MediaByteOffset, 0xFE);
    m.WriteWord(address_map::DosDataSegment, FirstMcbPointerOffset, address_map::FirstMcbSegment);
    BuildMemoryChain(settings.zuno_resident);
}

// Writes each block's header: type, owner (0 for free) and size in paragraphs without the header
// itself. The block at 9000h with the next at 9FFFh gets 0FFEh. Contents start at offset 10h, the
// first byte after the header.
void DosServices::BuildMemoryChain(bool zuno) {
    Memory& m = machine_->memory();
    auto block = [&](uint16_t at, char type, uint16_t owner, uint16_t next, std::string_view contents) {
        m.WriteByte(at, 0, static_cast<uint8_t>(type));
        m.WriteWord(at, 1, owner);
        m.WriteWord(at, 3, static_cast<uint16_t>(next - at - 1));
        for (size_t i = 0; i < contents.size(); ++i)
            m.WriteByte(at, static_cast<uint16_t>(0x10 + i), static_cast<uint8_t>(contents[i]));
    };
    block(DosBlock, 'M', DosOwner, ResidentBlock, "");
    if (zuno) block(ResidentBlock, 'M', ResidentBlock + 1, FreeLowBlock, "zuno");
    else block(ResidentBlock, 'M', ResidentBlock + 1, FreeLowBlock, "DOSCMD");
    block(FreeLowBlock, 'M', 0, ProgramBlock, "");
    block(ProgramBlock, 'M', address_map::ProgramSegment, DriverBlock, "");
    block(DriverBlock, 'M', address_map::DriverSegment, LastLowBlock, "");
    // 'Z' ends the chain here, so the two blocks above are written but stay out of reach until the
    // link is made.
    block(LastLowBlock, 'Z', 0, SpanBlock, "");
    block(SpanBlock, 'M', DosOwner, UpperBlock, "");
    block(UpperBlock, 'Z', 0, UpperEnd, "");
    SetUmbLink(false);
}

// The flag and the type byte change together: the flag answers the query in UmbLink, while the
// byte is what a program walking the chain sees.
void DosServices::SetUmbLink(bool linked) {
    umb_linked_ = linked;
    machine_->memory().WriteByte(LastLowBlock, 0, linked ? 'M' : 'Z');
}

// Ends at a zero byte, at a full Text or at the end of the segment. The counter has 32 bits
// because a 16-bit one would wrap to 0 after FFFFh and never leave the range.
Text<255> DosServices::ReadString(uint16_t segment, uint16_t offset) const {
    Text<255> s;
    for (uint32_t o = offset; o <= 0xFFFF && s.size() < Text<255>::Capacity; ++o) {
        const uint8_t b = machine_->memory().ReadByte(segment, static_cast<uint16_t>(o));
        if (b == 0) break;
        s.PushBack(static_cast<char>(b));
    }
    return s;
}

DosError DosServices::WriteFindResult(const dos::FindData& data) {
    Memory& m = machine_->memory();
    const uint16_t s = dta_.segment, o = dta_.offset;
    m.WriteByte(s, static_cast<uint16_t>(o + DtaAttribute), data.attribute);
    m.WriteWord(s, static_cast<uint16_t>(o + DtaTime), data.time);
    m.WriteWord(s, static_cast<uint16_t>(o + DtaDate), data.date);
    m.WriteWord(s, static_cast<uint16_t>(o + DtaSize), static_cast<uint16_t>(data.size));
    m.WriteWord(s, static_cast<uint16_t>(o + DtaSize + 2), static_cast<uint16_t>(data.size >> 16));
    // Thirteen bytes: up to twelve of name and a zero. The rest is zeroed too, so nothing of a
    // longer earlier name remains.
    for (uint16_t i = 0; i < 13; ++i)
        m.WriteByte(s, static_cast<uint16_t>(o + DtaName + i), i < data.name.size() ? static_cast<uint8_t>(data.name[i]) : 0);
    return DosError::None;
}

void DosServices::Call(RegisterBlock& r) {
    DosError status = DosError::None;
    switch (r.ah()) {
    case 0x0E: r.set_al(dos::Files().SelectDisk(r.dl())); break;
    case 0x19: r.set_al(dos::Files().CurrentDrive()); break;
    case 0x1A: dta_ = {r.ds, r.dx}; break;
    // Reports an unknown drive through AL = FFh alone; carry stays clear.
    case 0x1C: DriveData(r); break;
    case 0x25: machine_->SetVector(r.al(), {r.ds, r.dx}); break;
    case 0x2A: GetDate(r); break;
    case 0x2F: SetEsBx(r, dta_); break;
    case 0x30: GetVersion(r); break;
    case 0x35: SetEsBx(r, machine_->GetVector(r.al())); break;
    case 0x3B: status = dos::Files().ChangeDirectory(ReadString(r.ds, r.dx)); break;
    case 0x3C: status = CreateFile(r); break;
    case 0x3D: status = OpenFile(r); break;
    case 0x3E: status = dos::Files().Close(r.bx); break;
    case 0x3F: status = ReadFile(r); break;
    case 0x40: status = WriteFile(r); break;
    case 0x41: status = dos::Files().Erase(ReadString(r.ds, r.dx)); break;
    case 0x42: status = SeekFile(r); break;
    case 0x47: status = GetCurrentDirectory(r); break;
    case 0x4B: status = r.al() == 0x00 ? Execute(r) : DosError::InvalidFunction; break;
    case 0x4D: r.ax = last_exit_code_; break;
    case 0x4E: status = FindFirst(r); break;
    case 0x4F: status = FindNext(); break;
    case 0x52: SetEsBx(r, {address_map::DosDataSegment, ListOfListsOffset}); break;
    case 0x56: status = dos::Files().Rename(ReadString(r.ds, r.dx), ReadString(r.es, r.di)); break;
    case 0x58: status = UmbLink(r); break;
    default: status = DosError::InvalidFunction; break;
    }
    // The one place where the outcome lands: CF, and AX = the error code on failure.
    r.set_carry(status != DosError::None);
    // On success AX stays as the handler left it, since handles and byte counts are returned
    // there.
    if (status != DosError::None) r.ax = static_cast<uint16_t>(status);
}

void DosServices::DriveData(RegisterBlock& r) {
    if (!dos::Files().DriveExists(r.dl())) {
        r.set_al(0xFF);
        return;
    }
    r.set_al(2);  // sectors per cluster, bytes per sector, clusters: a plausible hard disk
    r.cx = 1024;
    r.dx = 1232;
    // The caller's DS changes only for a drive that exists, to let DS:BX point at the media byte
    // written by Attach.
    r.ds = address_map::DosDataSegment;
    r.bx = MediaByteOffset;
}

void DosServices::GetDate(RegisterBlock& r) {
    // A fixed date with a year other than 0 takes the place of the current one.
    const dos::Date d = fixed_date_.year != 0 ? fixed_date_ : dos::GetDate();
    r.cx = d.year;
    r.set_dh(d.month);
    r.set_dl(d.day);
    r.set_al(Weekday(d.year, d.month, d.day));
}

void DosServices::GetVersion(RegisterBlock& r) {
    r.set_al(major_);
    r.set_ah(minor_);
    r.bx = 0;
    r.cx = 0;
}

DosError DosServices::CreateFile(RegisterBlock& r) {
    uint16_t handle = 0;
    const DosError e = dos::Files().Create(ReadString(r.ds, r.dx), handle);
    if (e == DosError::None) r.ax = handle;
    return e;
}

DosError DosServices::OpenFile(RegisterBlock& r) {
    uint16_t handle = 0;
    // Only the low two bits choose the access mode; the sharing bits above them are dropped, so AL
    // = 42h opens with mode 2.
    const DosError e = dos::Files().Open(ReadString(r.ds, r.dx), static_cast<dos::OpenMode>(r.al() & 3), handle);
    if (e == DosError::None) r.ax = handle;
    return e;
}

// Reads and writes stay inside DS: they never spill past DS:FFFF.
DosError DosServices::ReadFile(RegisterBlock& r) {
    // With DX = FFF0h and CX = 0100h only 10h bytes are left in the segment, so 16 are asked for.
    // CX is at most FFFFh, so the minimum fits 16 bits even when DX is 0.
    const auto bytes = static_cast<uint16_t>(std::min<uint32_t>(r.cx, 0x10000u - r.dx));
    std::vector<uint8_t> buffer(bytes);
    uint16_t got = 0;
    const DosError e = dos::Files().Read(r.bx, buffer.data(), bytes, got);
    if (e != DosError::None) return e;
    // Copies just the bytes that were read: after a short read the rest of the program's buffer
    // keeps its contents, and after an error all of it does.
    machine_->memory().Write(Memory::Linear(r.ds, r.dx), buffer.data(), got);
    r.ax = got;
    return e;
}

DosError DosServices::WriteFile(RegisterBlock& r) {
    const auto bytes = static_cast<uint16_t>(std::min<uint32_t>(r.cx, 0x10000u - r.dx));
    std::vector<uint8_t> buffer(bytes);
    machine_->memory().Read(Memory::Linear(r.ds, r.dx), buffer.data(), bytes);
    uint16_t written = 0;
    const DosError e = dos::Files().Write(r.bx, buffer.data(), bytes, written);
    // When the segment's end cut the request, the program sees it as a count below CX.
    if (e == DosError::None) r.ax = written;
    return e;
}

DosError DosServices::SeekFile(RegisterBlock& r) {
    uint32_t position = 0;
    // CX:DX is one signed offset: FFFFh:FFFEh means two bytes back. CX is widened before the shift
    // so that its top bit does not land in the sign of an int.
    const auto offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
    const DosError e = dos::Files().Seek(r.bx, offset, r.al(), position);
    if (e != DosError::None) return e;
    r.ax = static_cast<uint16_t>(position);
    r.dx = static_cast<uint16_t>(position >> 16);
    return e;
}

DosError DosServices::GetCurrentDirectory(RegisterBlock& r) {
    Text<255> path;
    const DosError e = dos::Files().GetCurrentDirectory(r.dl(), path);
    if (e != DosError::None) return e;
    // DOS's buffer is 64 bytes; a deeper directory cannot be given here without cutting
    // it, so it is refused (the run-time form has room for it).
    if (path.size() > 63) return DosError::PathNotFound;
    Memory& m = machine_->memory();
    // Runs one step past the last character to write the closing zero, so 63 characters fill the
    // 64 bytes exactly.
    for (uint16_t i = 0; i <= path.size(); ++i)
        m.WriteByte(r.ds, static_cast<uint16_t>(r.si + i), i < path.size() ? static_cast<uint8_t>(path[i]) : 0);
    return e;
}

DosError DosServices::FindFirst(RegisterBlock& r) {
    // The search state lives here and not in the program's memory, under the linear address of the
    // DTA: 1000:0080 and 1008:0000 are both 10080h and share one search. Searches with different
    // DTAs can be nested, while a new one on the same DTA replaces the old.
    dos::FindData& data = searches_[dta_.Linear()];
    data = {};
    const DosError e = dos::Files().FindFirst(ReadString(r.ds, r.dx), r.cl(), data);
    return e != DosError::None ? e : WriteFindResult(data);
}

DosError DosServices::FindNext() {
    const auto it = searches_.find(dta_.Linear());
    // No search was ever started on this DTA, so there is nothing to continue.
    if (it == searches_.end()) return DosError::NoMoreFiles;
    const DosError e = dos::Files().FindNext(it->second);
    return e != DosError::None ? e : WriteFindResult(it->second);
}

// Only DOS 5 and later know the upper-memory link.
DosError DosServices::UmbLink(RegisterBlock& r) {
    if (major_ < 5) return DosError::InvalidFunction;
    if (r.al() == 0x02) {
        r.set_al(umb_linked_ ? 1 : 0);
        return DosError::None;
    }
    // AL = 03h sets the link, with BX 0 or 1. Every other subfunction, the allocation strategy
    // included, is refused.
    if (r.al() != 0x03 || r.bx > 1) return DosError::InvalidFunction;
    SetUmbLink(r.bx == 1);
    return DosError::None;
}

}  // namespace kobri::platform
