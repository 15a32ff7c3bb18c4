// Readings of a whole 16 x 16 pattern that a terminal without pixels can show better than
// its two halves matched one by one: small letters over a line (a label) shown as letters,
// a framed row of letters (a button) as a bracket and its first letter, and a filled shape
// with a triangle cut out of one half (a mark) as that triangle, up or down; of a half
// that is a cell of the meters' keyboard strip, as the keys that sound in it; and of a
// face (a disc with its eyes and mouth cut out) as braille dots of its eyes and mouth,
// where the plain match keeps only the disc. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/host/glyph_match.h"

namespace kobri::platform::host {

// A label's or a button's letters as read, left to right, from the four-by-eight letters
// of the candidate font; zero for a letter not read.
struct GlyphLetters {
    std::array<char, 4> letters = {};
    int count = 0;
};

// Labels: letters above a line across the whole cell, nothing below it.
std::optional<GlyphLetters> ReadLabel(const GlyphPattern& pattern);
// Buttons: letters inside a frame around the whole cell (the first row of letters).
std::optional<GlyphLetters> ReadButton(const GlyphPattern& pattern);
// Marks: U'▴' or U'▾' for a half that is a filled shape with one triangle cut out.
std::optional<char32_t> ReadCutOutTriangle(const HalfPattern& half);

// Keyboard cells: row 0 blank; rows 11-15 two white keys side by side, each solid or
// half-toned (sounding); rows 1-10 their tops around the black key's gap, where a sounding
// black key shows dots in rows 1-9 only. Read as a braille cell that a 4 x 4 block cannot
// lose: the white keys lit at rest in the lower dots (first key left, second right), each
// dark while it sounds; the upper dots lit while the black key sounds.
std::optional<char32_t> ReadKeyboardCell(const HalfPattern& half);

// Faces: a disc, symmetric about the cell's middle, with three holes cut out of it: two
// eyes in mirrored places, and a mouth below them, symmetric itself.
// Each half is read as a braille cell of its own eye and its half of the mouth, the dots
// lit where the face's features are:
// - an eye lights the dots of the four-row bands its socket covers (an eye raised or
//   lowered by a pixel or two crosses into the band above or below), in the column its
//   pupil is on: the left or right column for a pupil at the socket's side, both for a
//   pupil in the middle; a closed eye (a slit with no pupil) lights none;
// - the mouth lights the bottom dots: both in each half when it is open wide (wider than
//   a third of the face) or closed (one row), only the inner one of each half when small.
std::optional<GlyphLook> ReadFace(const GlyphPattern& pattern);

// The look of a pattern by one of the readings above, when one applies: a label of two
// letters as both, of three as its first and last; a button as "[" and its first letter;
// a mark in its half with the other half as the plain match gives it. Faces are read by
// ReadFace alone.
std::optional<GlyphLook> ReadWholeGlyph(const GlyphPattern& pattern);

}  // namespace kobri::platform::host
