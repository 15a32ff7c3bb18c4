// The program's window onto the machine it runs on. Program code reaches memory, ports
// and interrupts only through these calls; the entry point (or a test) says which
// machine that is.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace kobri::platform {

// The machine the program runs on. Aborts if none was set: a broken invariant.
Machine& Pc();
void SetCurrentMachine(Machine* machine);
bool HasCurrentMachine();

inline void Intr(uint8_t n, RegisterBlock& regs) { Pc().Intr(n, regs); }
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) { return Pc().memory().ReadByte(segment, offset); }
inline uint16_t PeekWord(uint16_t segment, uint16_t offset) { return Pc().memory().ReadWord(segment, offset); }
inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t v) { Pc().memory().WriteByte(segment, offset, v); }
inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t v) { Pc().memory().WriteWord(segment, offset, v); }
inline uint8_t In(uint16_t port) { return Pc().ports().In(port); }
inline void Out(uint16_t port, uint8_t value) { Pc().ports().Out(port, value); }
inline void Idle() { Pc().Idle(); }

}  // namespace kobri::platform
