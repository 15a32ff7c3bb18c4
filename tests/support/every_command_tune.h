// The tune that uses every sound command the project's compiler knows: the offline-render
// tests play it (cleanly, and with the segment the same with sound or without), the sound
// benchmark measures it.
#pragma once

namespace kobri::testing {

inline constexpr const char* EveryCommandMml =
    "@1 7 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 127 0 1 0 0  31 0 0 15 0 0 0 1 0 0\n"
    "@7 4 6  31 12 3 7 2 30 1 2 3 1  31 8 2 6 3 40 0 4 7 0  31 6 2 7 2 0 2 1 0 0  31 5 2 7 2 6 0 1 1 1\n"
    "#Tempo 90\n"
    "A @7 V110 # 1,3 H 3,2 o4 l8 c d e f M 4,1,3,6 *1 g a b > c4 < D4 g4 D0 {ce}4 p1 c p2 e p3 g4 ) ) c ( ( c\n"
    "B @1 V100 o3 l4 c _2 c __-2 c q2 c Q6 c c2\n"
    "C @7 V100 s15 o5 l4 e g e g\n"
    "D @1 V90 o5 l8 [ c e : g ]3 c4\n"
    "G v12 E2,-2,3,2 o5 l8 c e g e c4 w10 P3 c4 P2 c4 P1 c4\n"
    "H v10 M2,2,4,4 o4 l4 c d e f\n"
    "I v9 o6 l16 cdefgab>c4\n"
    "K \\V50 R0 R1 R0\n"
    "R0 b8 h8 s8 h8 b+c4 s4\n"
    "R1 l16 b h s h t m l i p o y c4\n"
    "J \\b r8 \\s r8 \\h r8 \\c r8 \\t r8 \\i r8\n"
    "E @1 V100 DF8 DF+4 #D 10 # 1,2 H 4,0 q2-6,3 o4 l8 c d e f m1 g a m0 b > c4 DD5 c4\n"
    "F @7 V90 q,4 Q4 o3 l4 c e g c\n"
    "H E20,8,2,5,3,4 DS16 g a b > c\n"
    "I DS+8 F1 c2\n"
    "K DR8 R1\n"
    "C MW2 M0,1,2,4 *3 MM4 MD2,1,3 sk4,2 sd4,10 sdd4,-5 e g MW1 e MW3 g\n"
    "J @1,2,-3,5 E31,8,0,15,8 o5 c4 @1,0,0 E1,2,3,4 c4\n"
    "B s15,9 MX1 M0,1,2,4 *3 EX1 c4 MX0 c4\n";

}  // namespace kobri::testing
