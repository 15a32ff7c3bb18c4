// INT 18h serves both the keyboard BIOS and the CRT BIOS. One routine sits behind the
// vector and switches on AH; each device model registers the functions it answers.
// Functions nobody registered return with the registers unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/machine.h"

namespace kobri::platform {

class BiosInt18 {
public:
    using Function = std::function<void(RegisterBlock&)>;

    // Places the routine in ROM and points vector 18h at it.
    void Attach(Machine& machine);
    void Register(uint8_t ah, Function function) { functions_[ah] = std::move(function); }

    void Call(RegisterBlock& regs) const {
        if (const Function& f = functions_[regs.ah()]) f(regs);
    }

private:
    std::array<Function, 256> functions_ = {};
};

}  // namespace kobri::platform
