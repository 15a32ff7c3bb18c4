// A command of a compiled part with its operands read once, as PMD's compiler writes them:
// each operand with its sign (s8, s16, B1h's sign and magnitude, B6h's seven bits), and the
// sub-forms picked out (FCh's four tempo forms, C0h's mask and volume-downs, the relative
// forms of O and FB, the LFO that B7h names, the rhythm sound of EAh/E9h/E5h). The
// sequencer, the sound driver and the sound's side of a 1Ch run all act on this; none reads
// a command's bytes itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kobri::standin {

enum class CommandForm : uint8_t {
    Plain,
    // FCh: T n (v0 the Timer-B value), t n (v0 t), T+-n and t+-n (v0 the signed step).
    TimerB,
    Tempo,
    TimerBBy,
    TempoBy,
    // C0h: m n (v0 0 or 1); DF DS DP DR (select 0-3 FM SSG PCM rhythm, v0 the value, signed
    // when relative); any other sub-code (86-PCM's mode, DZ): nothing we play.
    PartMask,
    VolumeDown,
    Other,
};

struct MusicCommand {
    uint8_t code = 0;  // the command byte (B1h-FFh)
    CommandForm form = CommandForm::Plain;
    bool relative = false;  // B6h, B8h, C0h's volume-downs, FCh's steps: v0 adds to the value
    // B8h: the operators (bit n = operator n + 1); B7h: the LFO (0 or 1); C0h: the source;
    // EAh E9h E5h: the rhythm sound 1-6 (BD SD CYM HH TOM RIM).
    uint8_t select = 0;
    // The operands in order, each with its sign; for B8h, B6h, B1h, B7h, EAh and E9h the
    // value alone (v0) once `select` and `relative` are taken out.
    std::array<int32_t, 8> v = {};
    std::span<const uint8_t> bytes;  // the argument bytes as stored (offsets, tables)

    int32_t operator[](size_t i) const { return v[i]; }
};

// Decodes command `code` from its argument bytes (CommandArgBytes of them; missing bytes
// read as 80h, as the music image reads past its end).
MusicCommand DecodeCommand(uint8_t code, std::span<const uint8_t> args);

}  // namespace kobri::standin
