#include "standin/driver_core/command_decoder.h"

#include "standin/driver_core/music_commands.h"

namespace kobri::standin {

namespace {

// Operand layouts of the commands without a sub-form: b u8, c s8, w s16, W u16 (an offset).
constexpr const char* LayoutOf(uint8_t code) {
    switch (code) {
    case music::MasterTranspose: case music::Transpose: case music::TransposeBy: case music::NoiseFrequencyBy:
    case music::Fade: case music::RhythmMasterVolumeBy: case 0xDB /* ~+-n */:
        return "c";
    case music::PpzExtensionParts: return "WWWWWWWW";
    case music::FmExtensionParts: return "WWW";
    case music::SlotKeyDelay: case music::RegisterWrite: return "bb";
    case music::LfoDepthChange: case music::SecondLfoDepthChange: return "bc";
    case music::Lfo: case music::SecondLfo: return "bbcb";
    case music::SsgEnvelope: return "bcbb";
    case music::PanFine: return "cb";
    case music::SlotDetune: case music::SlotDetuneBy: return "bw";
    case music::PcmRepeat: return "www";
    case music::Detune: case music::DetuneBy: return "w";
    case 0xDA /* portamento */: return "bbb";
    case music::LoopStart: case music::LoopExit: return "W";
    case music::LoopEnd: return "bbW";
    case music::Slur: case music::VolumeUp: case music::VolumeDown: case music::LoopPoint: case music::Tie: return "";
    default: return "b";
    }
}

}  // namespace

MusicCommand DecodeCommand(uint8_t code, std::span<const uint8_t> args) {
    MusicCommand c;
    c.code = code;
    c.bytes = args;
    auto u8 = [&](size_t i) -> int32_t { return i < args.size() ? args[i] : 0x80; };
    auto s8 = [&](size_t i) -> int32_t { return static_cast<int8_t>(u8(i)); };
    auto u16 = [&](size_t i) -> int32_t { return u8(i) | u8(i + 1) << 8; };
    const int32_t a0 = u8(0);
    switch (code) {
    case music::Tempo:
        if (a0 < 0xFB) {
            c.form = CommandForm::TimerB;
            c.v[0] = a0;
        } else if (a0 == 0xFF) {
            c.form = CommandForm::Tempo;
            c.v[0] = u8(1);
        } else {  // FEh the Timer-B value by a step; FDh (and FBh, FCh) t by a step
            c.form = a0 == 0xFE ? CommandForm::TimerBBy : CommandForm::TempoBy;
            c.relative = true;
            c.v[0] = s8(1);
        }
        return c;
    case music::PartMaskAndVolumeDown:
        if (a0 < 2) {
            c.form = CommandForm::PartMask;
            c.v[0] = a0;
        } else if (a0 >= 0xF8) {  // FFh/FEh FM, FDh/FCh SSG, FBh/FAh PCM, F9h/F8h rhythm: odd sets, even adds
            c.form = CommandForm::VolumeDown;
            c.select = static_cast<uint8_t>((0xFF - a0) / 2);
            c.relative = (a0 & 1) == 0;
            c.v[0] = c.relative ? s8(1) : u8(1);
        } else {
            c.form = CommandForm::Other;
        }
        return c;
    case music::Feedback:  // bit 7: by a 7-bit signed step
        c.relative = (a0 & 0x80) != 0;
        c.v[0] = c.relative ? ((a0 & 0x40) ? (a0 & 0x7F) - 128 : a0 & 0x7F) : a0;
        return c;
    case music::TotalLevel:  // operators, bit 7: by a signed step
        c.select = static_cast<uint8_t>(a0 & 0x0F);
        c.relative = (a0 & 0x80) != 0;
        c.v[0] = c.relative ? s8(1) : u8(1) & 0x7F;
        return c;
    case music::GateRandom:  // sign and magnitude
        c.v[0] = (a0 & 0x80) ? -(a0 & 0x7F) : a0 & 0x7F;
        return c;
    case music::LfoDepthChangeCount:  // bit 7: the second LFO
        c.select = static_cast<uint8_t>(a0 >> 7);
        c.v[0] = a0 & 0x7F;
        return c;
    case music::RhythmVolume:
    case music::RhythmPan:
        c.select = static_cast<uint8_t>(a0 >> 5);
        c.v[0] = a0 & 0x1F;
        return c;
    case music::RhythmVolumeBy:
        c.select = static_cast<uint8_t>(a0);
        c.v[0] = s8(1);
        return c;
    case music::Slots:  // the operators played, and those the volume moves
        c.v[0] = a0 >> 4;
        c.v[1] = a0 & 0x0F;
        return c;
    case music::SsgEnvelopeRates:  // ar dr sr (sl << 4 | rr) al, as ar dr sr rr sl al
        c.v = {u8(0), u8(1), u8(2), u8(3) & 15, u8(3) >> 4, u8(4)};
        return c;
    default: break;
    }
    size_t at = 0, n = 0;
    for (const char* k = LayoutOf(code); *k && n < c.v.size(); ++k, ++n) {
        switch (*k) {
        case 'c': c.v[n] = s8(at); at += 1; break;
        case 'w': c.v[n] = static_cast<int16_t>(u16(at)); at += 2; break;
        case 'W': c.v[n] = u16(at); at += 2; break;
        default: c.v[n] = u8(at); at += 1; break;
        }
    }
    return c;
}

}  // namespace kobri::standin
