// SPDX-License-Identifier: GPL-3.0-or-later
// A named field of a device register: Len bits from bit Pos of a Word. A
// register's fields are declared once, as its bit map, and every read and
// write of the register goes through them:
//
//   struct ModemControl {             // base + 4
//     using Dtr = BitField<0, 1>;
//     using Rts = BitField<1, 1>;
//   };
//   const bool keyed = ModemControl::Dtr::get(mcr);
//   mcr = ModemControl::Rts::set(mcr, 1);
//
// Everything is constexpr and compiles to the shift and mask it names; a
// field that does not fit its register, a constant that does not fit its
// field, or two fields of one map that overlap do not build.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>

// A field has at least one bit and lies inside its register.
template <unsigned Pos, unsigned Len, std::unsigned_integral Word = uint8_t>
requires(Len >= 1 && Pos + Len <= std::numeric_limits<Word>::digits) struct BitField {
  using word_type = Word;
  static constexpr unsigned pos = Pos;
  static constexpr unsigned len = Len;
  // The largest value the field holds, and the field's bits in the word.
  static constexpr Word max =
      static_cast<Word>(std::numeric_limits<Word>::max() >> (std::numeric_limits<Word>::digits - Len));
  static constexpr Word mask = static_cast<Word>(max << Pos);

  // The field's value, shifted down.
  static constexpr Word get(Word word) { return static_cast<Word>((word & mask) >> Pos); }
  // The field's bits of word, in place; all others clear.
  static constexpr Word bits(Word word) { return static_cast<Word>(word & mask); }
  // A one-bit field (or any field): some bit of it is set.
  static constexpr bool any(Word word) { return (word & mask) != 0; }
  // word with the field set to value. Pre: value <= max (bits above the
  // field's width are dropped, never carried into the neighbours).
  static constexpr Word set(Word word, Word value) {
    return static_cast<Word>((word & static_cast<Word>(~mask)) | ((value << Pos) & mask));
  }
  // The field holding value, every other bit clear.
  static constexpr Word of(Word value) { return set(Word{0}, value); }
  // A constant value at the field's place, checked to fit when it builds.
  template <Word Value>
  requires(Value <= max) static constexpr Word at = of(Value);
};

// True when no two of the fields share a bit (all over one word type).
template <class... Fields>
constexpr bool fields_disjoint() {
  using Word = std::common_type_t<typename Fields::word_type...>;
  Word seen = 0;
  for (const Word mask : {static_cast<Word>(Fields::mask)...}) {
    if ((seen & mask) != 0) return false;
    seen = static_cast<Word>(seen | mask);
  }
  return true;
}
