// A compiler from a small, readable MML text to a compiled .M image, through the tune
// writer. It builds the demo tunes and test fixtures; it is not PMD's compiler and
// knows only what those need.
//
// Lines (UTF-8; memos are converted to Shift-JIS):
//   ; a comment                       #Title text   #Composer text   #Arranger text
//   #Memo text (one line each)        #Tempo t (placed at the start of part G, as MC does)
//   #PCMFile NAME.PPC                 the ADPCM sample file of part J (upper-cased, as MC does)
//   @n alg fb ar dr sr rr sl tl ks ml dt am (x4, operators 1-4)   an FM voice, on one line
//   ABC  mml...    the MML for each part letter given (A-J; a part may take many lines)
//   K    R0 R1 [R2]4 ...              part K plays R patterns by number
//   R0   b8 h8 s8 h8 b+h4 ...         an R pattern: drums b BD, s SD, l/m/t low/mid/high
//                                     tom, i rim, p clap, h closed HH, o open HH, c crash,
//                                     y ride; "+" sounds several at once; r rest
// MML: c d e f g a b with + # - and a length (4, 8., %30 for 30 clocks), r rest, o3, > <,
// l8, & (tie: "c4&c8" or "c4&8"), V n volume as is, v n volume by PMD's table (FM v0-v16
// V85-V127, PCM 16 v, SSG as is), t n tempo, T n Timer-B, q a[-b][,c] (a clocks off the
// end, a to b at random, at least c sounding), Q n, p n pan, _ n and __ n transpose, _M n
// master transpose, ( ) volume steps, [ ... : ... ]n loops (no n: endless), L the part's
// loop point, Z n measure length, @ n voice (part J: @n,s,e[,r] with its repeat from s to
// e and its release from r), {ce}4 portamento.
// Sound: D n detune, DD n detune by n, DX n (1: SSG detune and pitch LFO scaled by the
// octave); M a,b,c,d LFO (delay, speed, depth, steps), M a its delay alone, *n its switch
// (1 pitch, 2 volume, 3 both, +4 free-running), MM n its operators, MW n its wave,
// MD a,b[,c] its depth change, MX1 its steps by the slow clock (EX1 the envelope's); MA...
// and *A n the same, MB... and *B n the second LFO's, *n,m both switches; SSG @n PMD's
// envelope presets; E a,b,c,d SSG envelope (attack, decay, sustain rate, release rate),
// E ar,dr,sr,rr,sl[,al] the SSG envelope by rates (attack, decay, sustain rates 0-31,
// release rate, sustain level, attack level 0-15); F n the fade-out at speed n; y r,v a
// raw register write; w n noise, P n tone/noise; H pms,ams and # on,freq the chip's LFO,
// #D n its delay after a key-on in ticks; s n[,m] FM operators played (and those the
// volume moves), sk m,n these keyed n ticks late, sd m,n / sdd m,n their own detune
// (part C); m1 / m0 the part silent / heard; DF DS DP DR n (+n -n: by n) the tune's
// volume-down of FM, SSG, PCM and rhythm; \bschti rhythm sounds at once (b BD, s SD, c
// cymbal, h HH, t tom, i rim), \V n their level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kobri::standin {

// Compiles `source`; on failure `error` says where ("line 12: ...").
bool CompileMml(std::string_view source, std::vector<uint8_t>& image, std::string& error);

}  // namespace kobri::standin
