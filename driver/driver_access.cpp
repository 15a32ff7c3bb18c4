#include "driver/driver_access.h"


#include "platform/fatal.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

using platform::Intr;
using platform::PeekByte;
using platform::PeekWord;

constexpr uint8_t PmdVector = 0x60;
constexpr uint8_t PdrSignatureVector = 0x63;
constexpr uint8_t PdrVector = 0x64;

// The handler address in vector `vector`, as DOS gives it (INT 21h 35h).
FarPointer Handler(uint8_t vector) {
    RegisterBlock r;
    r.ax = static_cast<uint16_t>(0x3500 | vector);
    Intr(0x21, r);
    return {r.es, r.bx};
}

// The three signature bytes at handler + 2..4.
bool SignatureAt(FarPointer handler, const char (&signature)[4]) {
    for (uint16_t i = 0; i < 3; ++i)
        if (PeekByte(handler.segment, static_cast<uint16_t>(handler.offset + 2 + i)) != static_cast<uint8_t>(signature[i]))
            return false;
    return true;
}

// Reads a zero-terminated text at DS:DX into `out`, at most `max` bytes and never past
// the end of segment DS. False when the pointer is null or the text empty.
template <size_t Max>
bool ReadDriverText(const RegisterBlock& r, Text<Max>& out) {
    out.Clear();
    if (r.ds == 0 || r.dx == 0) return false;
    for (uint32_t offset = r.dx; offset <= 0xFFFF && out.size() < Max; ++offset) {
        const uint8_t b = PeekByte(r.ds, static_cast<uint16_t>(offset));
        if (b == 0) break;
        out.PushBack(static_cast<char>(b));
    }
    return !out.empty();
}

// One request through `vector`. A driver request with interrupts disabled is a broken
// invariant: the driver's own interrupts could never be served.
RegisterBlock Request(uint8_t vector, uint8_t function, uint8_t al, uint16_t dx, uint16_t ds = 0) {
    if (platform::Pc().InterruptsDisabled()) {
        constexpr char Hex[] = "0123456789ABCDEF";
        platform::Fatal(std::string("driver request ") + Hex[function >> 4] + Hex[function & 15] +
                        "h with interrupts disabled");
    }
    RegisterBlock r;
    r.set_ah(function);
    r.set_al(al);
    r.dx = dx;
    r.ds = ds;
    Intr(vector, r);
    return r;
}

}  // namespace

void ResetDriverAccess() { driver_work_addresses = {}; }

DriverIdentity DetectDriver() {
    const FarPointer handler = Handler(PmdVector);
    return {SignatureAt(handler, "PMD"), PeekByte(handler.segment, static_cast<uint16_t>(handler.offset + 5))};
}

bool DetectPdr() { return SignatureAt(Handler(PdrSignatureVector), "PDR"); }

DriverWorkAddresses LocateDriverWork() {
    const RegisterBlock r = DriverCall(DriverFunction::GetWorkAddresses);
    DriverWorkAddresses a;
    a.segment = r.ds;
    a.driver_work = PeekWord(r.ds, static_cast<uint16_t>(r.dx - 2));
    for (int i = 0; i < PartWorkEntries; ++i) a.part_work[i] = PeekWord(r.ds, static_cast<uint16_t>(r.dx + 2 * i));
    return a;
}

RegisterBlock DriverCall(DriverFunction function, uint8_t byte_argument, uint16_t word_argument) {
    return Request(PmdVector, static_cast<uint8_t>(function), byte_argument, word_argument);
}

RegisterBlock DriverCallPointer(DriverFunction function, FarPointer pointer) {
    return Request(PmdVector, static_cast<uint8_t>(function), 0, pointer.offset, pointer.segment);
}

RegisterBlock PdrCall(PdrFunction function, uint8_t byte_argument, uint16_t word_argument) {
    return Request(PdrVector, static_cast<uint8_t>(function), byte_argument, word_argument);
}

Text<12> GetMusicFileName() {
    Text<12> name;
    ReadDriverText(DriverCall(DriverFunction::GetFileNameText), name);
    return name;
}

Text<255> GetMemo(int n) {
    Text<255> memo;
    if (!ReadDriverText(DriverCall(DriverFunction::GetMemoText, static_cast<uint8_t>(n)), memo)) {
        switch (n) {
        case 1: return Text<255>(GetMusicFileName().view());
        case 2:
        case 3: return Text<255>("Unknown");
        default: return {};
        }
    }
    while (!memo.empty() && (memo[memo.size() - 1] == ' ' || memo[memo.size() - 1] == '\t'))
        memo.Truncate(memo.size() - 1);
    // Each tab becomes eight blanks in its place; what passes 255 falls off the end.
    for (size_t tab = memo.view().find('\t'); tab != std::string_view::npos; tab = memo.view().find('\t')) {
        const std::string rest(memo.view().substr(tab + 1));
        memo.Truncate(tab);
        memo.Append("        ");
        memo.Append(rest);
    }
    return memo;
}

FarPointer DriverWork(uint16_t field) {
    return {driver_work_addresses.segment, static_cast<uint16_t>(driver_work_addresses.driver_work + field)};
}

FarPointer PartWork(int part, uint16_t field) {
    const uint16_t base = (part >= 0 && part < PartWorkEntries) ? driver_work_addresses.part_work[part] : 0;
    return {driver_work_addresses.segment, static_cast<uint16_t>(base + field)};
}

}  // namespace kobri
