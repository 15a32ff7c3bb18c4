// The command bytes of a compiled part (80h ends it, below 80h is a note or rest), by the
// MML each comes from. Their lengths are the music image's table (music_image.h).
#pragma once

#include <cstdint>

namespace kobri::standin::music {

inline constexpr uint8_t End = 0x80;

inline constexpr uint8_t Tone = 0xFF;                  // @n
inline constexpr uint8_t Gate = 0xFE;                  // qn
inline constexpr uint8_t Volume = 0xFD;                // vn, Vn
inline constexpr uint8_t Tempo = 0xFC;                 // Tn; FFh t, FEh T+-, FDh t+- follow
inline constexpr uint8_t Tie = 0xFB;                   // &
inline constexpr uint8_t Detune = 0xFA;                // Dn
inline constexpr uint8_t LoopStart = 0xF9;             // [
inline constexpr uint8_t LoopEnd = 0xF8;               // ]n
inline constexpr uint8_t LoopExit = 0xF7;              // :
inline constexpr uint8_t LoopPoint = 0xF6;             // L
inline constexpr uint8_t Transpose = 0xF5;             // _n
inline constexpr uint8_t VolumeUp = 0xF4;              // )
inline constexpr uint8_t VolumeDown = 0xF3;            // (
inline constexpr uint8_t Lfo = 0xF2;                   // M
inline constexpr uint8_t LfoSwitch = 0xF1;             // *
inline constexpr uint8_t SsgEnvelope = 0xF0;           // E
inline constexpr uint8_t RegisterWrite = 0xEF;         // y
inline constexpr uint8_t NoiseFrequency = 0xEE;        // w
inline constexpr uint8_t SsgMix = 0xED;                // P
inline constexpr uint8_t Pan = 0xEC;                   // p
inline constexpr uint8_t RhythmHit = 0xEB;             // \b \s \c \h \t \i
inline constexpr uint8_t RhythmVolume = 0xEA;          // \v
inline constexpr uint8_t RhythmPan = 0xE9;             // \p
inline constexpr uint8_t RhythmMasterVolume = 0xE8;    // \V
inline constexpr uint8_t TransposeBy = 0xE7;           // __n
inline constexpr uint8_t RhythmMasterVolumeBy = 0xE6;  // \V+-
inline constexpr uint8_t RhythmVolumeBy = 0xE5;        // \v+-
inline constexpr uint8_t VolumeUpBy = 0xE3;            // )n
inline constexpr uint8_t VolumeDownBy = 0xE2;          // (n
inline constexpr uint8_t HardwareLfo = 0xE1;           // H
inline constexpr uint8_t HardwareLfoSpeed = 0xE0;      // #
inline constexpr uint8_t HardwareLfoDelay = 0xE4;      // #D
inline constexpr uint8_t MeasureLength = 0xDF;         // Z
inline constexpr uint8_t VolumeUpOnce = 0xDE;          // )^n
inline constexpr uint8_t VolumeDownOnce = 0xDD;        // (^n
inline constexpr uint8_t LfoDepthChange = 0xD6;        // MD a,b
inline constexpr uint8_t DetuneBy = 0xD5;              // DD
inline constexpr uint8_t SsgEffect = 0xD4;             // n k
inline constexpr uint8_t Fade = 0xD2;                  // F n
inline constexpr uint8_t NoiseFrequencyBy = 0xD0;      // w+-
inline constexpr uint8_t Slots = 0xCF;                 // s
inline constexpr uint8_t PcmRepeat = 0xCE;             // @n,s,e,r on part J
inline constexpr uint8_t SsgEnvelopeRates = 0xCD;      // E ar,dr,sr,rr,sl[,al]
inline constexpr uint8_t Slur = 0xC1;                  // &&
inline constexpr uint8_t PartMaskAndVolumeDown = 0xC0; // m n; DF DS DP DR (C0 xx n)
inline constexpr uint8_t SlotDetune = 0xC8;            // sd mask,n
inline constexpr uint8_t SlotDetuneBy = 0xC7;          // sdd mask,n
inline constexpr uint8_t FmExtensionParts = 0xC6;      // the three FM extension parts
inline constexpr uint8_t DetuneExtend = 0xCC;          // DX n, #Detune Extend
inline constexpr uint8_t LfoWave = 0xCB;               // MW
inline constexpr uint8_t LfoSpeedMode = 0xCA;          // MX
inline constexpr uint8_t EnvelopeSpeedMode = 0xC9;     // EX
inline constexpr uint8_t LfoVolumeSlots = 0xC5;        // MM
inline constexpr uint8_t GateFraction = 0xC4;          // Q
inline constexpr uint8_t PanFine = 0xC3;               // px
inline constexpr uint8_t LfoDelay = 0xC2;              // M n, the delay alone
inline constexpr uint8_t SecondLfo = 0xBF;             // MB
inline constexpr uint8_t SecondLfoSwitch = 0xBE;       // *B
inline constexpr uint8_t SecondLfoDepthChange = 0xBD;  // MDB a,b
inline constexpr uint8_t SecondLfoWave = 0xBC;         // MWB
inline constexpr uint8_t SecondLfoSpeedMode = 0xBB;    // MXB
inline constexpr uint8_t SecondLfoVolumeSlots = 0xBA;  // MMB
inline constexpr uint8_t SecondLfoDelay = 0xB9;        // MB n
inline constexpr uint8_t LfoDepthChangeCount = 0xB7;   // MD a,b,c (bit 7: the second LFO)
inline constexpr uint8_t TotalLevel = 0xB8;            // O
inline constexpr uint8_t Feedback = 0xB6;              // FB
inline constexpr uint8_t SlotKeyDelay = 0xB5;          // sk mask,n
inline constexpr uint8_t PpzExtensionParts = 0xB4;     // the eight PPZ parts
inline constexpr uint8_t GateMinimum = 0xB3;           // q ,n
inline constexpr uint8_t MasterTranspose = 0xB2;       // _M
inline constexpr uint8_t GateRandom = 0xB1;            // q a-b

}  // namespace kobri::standin::music
