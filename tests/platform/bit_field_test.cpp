// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/io/bit_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "tests/support/table.h"

namespace {

// Whether a field, or a constant of one, may be named at all: the checks
// that keep a register map from building when it is wrong.
template <unsigned Pos, unsigned Len, class Word>
concept field_builds = requires { typename BitField<Pos, Len, Word>; };
// The value keeps its own type through `auto`, so `uint8_t{3}` reaches `at` as a byte. The concept
// turns false only where naming `at<Value>` fails in substitution; an error raised inside a body
// would stop the build instead.
template <class Field, auto Value>
concept constant_builds = requires { Field::template at<Value>; };

static_assert(field_builds<0, 8, uint8_t>);
static_assert(field_builds<7, 1, uint8_t>);
static_assert(!field_builds<7, 2, uint8_t>);  // one bit past the byte
static_assert(!field_builds<8, 1, uint8_t>);
static_assert(!field_builds<3, 0, uint8_t>);  // no bits
static_assert(field_builds<8, 8, uint16_t>);
static_assert(!field_builds<9, 8, uint16_t>);
// The full-width case: a mask made as one shifted by 64, less one, would be undefined here.
static_assert(field_builds<0, 64, uint64_t>);
// Two bits hold 0 to 3, so 3 is the largest constant that may be named and 4, which needs a third
// bit, must be refused.
static_assert(constant_builds<BitField<4, 2>, uint8_t{3}>);
static_assert(!constant_builds<BitField<4, 2>, uint8_t{4}>);
static_assert(BitField<4, 2>::at<2> == 0x20);
// Usable where a constant is needed.
static_assert(BitField<1, 3>::get(0xB6) == 3);

// The operations of one field over a 64-bit word, for tables that mix fields
// of every width.
struct FieldOps {
  // Plain function pointers, so that fields of different types, positions and word widths all fit
  // one struct type and can be picked at run time.
  uint64_t (*get)(uint64_t);
  uint64_t (*set)(uint64_t, uint64_t);
  uint64_t mask;
  uint64_t max;
};

// The lambdas capture nothing, which is what lets them convert to function pointers. Word and
// value are both cut to W before F sees them, so bits above the field's word are lost at the cast
// and not by F.
template <class F>
FieldOps ops() {
  using W = typename F::word_type;
  return FieldOps{[](uint64_t w) -> uint64_t { return F::get(static_cast<W>(w)); },
                  [](uint64_t w, uint64_t v) -> uint64_t { return F::set(static_cast<W>(w), static_cast<W>(v)); },
                  F::mask, F::max};
}

FieldOps field(const std::string& name) {
  if (name == "u8<0,1>") return ops<BitField<0, 1>>();
  if (name == "u8<7,1>") return ops<BitField<7, 1>>();
  if (name == "u8<1,3>") return ops<BitField<1, 3>>();
  if (name == "u8<4,2>") return ops<BitField<4, 2>>();
  if (name == "u8<6,2>") return ops<BitField<6, 2>>();
  if (name == "u8<0,8>") return ops<BitField<0, 8>>();
  if (name == "u16<8,8>") return ops<BitField<8, 8, uint16_t>>();
  if (name == "u16<0,16>") return ops<BitField<0, 16, uint16_t>>();
  if (name == "u16<15,1>") return ops<BitField<15, 1, uint16_t>>();
  if (name == "u32<31,1>") return ops<BitField<31, 1, uint32_t>>();
  if (name == "u32<0,32>") return ops<BitField<0, 32, uint32_t>>();
  if (name == "u64<0,64>") return ops<BitField<0, 64, uint64_t>>();
  if (name == "u64<60,4>") return ops<BitField<60, 4, uint64_t>>();
  // An unknown name fails the test, but a working set of operations is still returned so that the
  // caller has no null pointer to call.
  ADD_FAILURE() << "no field " << name;
  return ops<BitField<0, 1>>();
}

}  // namespace

// The mask lies in place and the max is shifted down: for three bits from bit 1, max is 7 and mask
// is 7 << 1 = 0x0E.
TEST(BitField, MaskAndMaxCoverExactlyTheFieldsBits) {
  expect_table<std::string, std::pair<uint64_t, uint64_t>>(
      {
          {"u8<0,1>", {0x01, 1}},
          {"u8<7,1>", {0x80, 1}},
          {"u8<1,3>", {0x0E, 7}},
          {"u8<6,2>", {0xC0, 3}},
          {"u8<0,8>", {0xFF, 0xFF}},
          {"u16<8,8>", {0xFF00, 0xFF}},
          {"u16<0,16>", {0xFFFF, 0xFFFF}},
          {"u32<31,1>", {0x8000'0000, 1}},
          {"u32<0,32>", {0xFFFF'FFFF, 0xFFFF'FFFF}},
          {"u64<0,64>", {~uint64_t{0}, ~uint64_t{0}}},
          {"u64<60,4>", {0xF000'0000'0000'0000, 0xF}},
      },
      [](const std::string& name) { return std::pair{field(name).mask, field(name).max}; });
}

// 0x7F and 0x80 are a pair for bit 7: every other bit set must still read 0, and that bit alone
// must read 1.
TEST(BitField, GetTakesTheFieldAloneShiftedDown) {
  // 0xB6: channel 2, low then high byte, mode 3, binary.
  expect_table<std::tuple<std::string, uint64_t>, uint64_t>(
      {
          {{"u8<6,2>", 0xB6}, 2},
          {{"u8<4,2>", 0xB6}, 3},
          {{"u8<1,3>", 0xB6}, 3},
          {{"u8<0,1>", 0xB6}, 0},
          {{"u8<7,1>", 0x7F}, 0},
          {{"u8<7,1>", 0x80}, 1},
          {{"u8<0,8>", 0xA5}, 0xA5},
          {{"u16<8,8>", 0x1234}, 0x12},
          {{"u16<15,1>", 0x7FFF}, 0},
          {{"u32<31,1>", 0xFFFF'FFFF}, 1},
          {{"u64<0,64>", 0x0123'4567'89AB'CDEF}, 0x0123'4567'89AB'CDEF},
          {{"u64<60,4>", 0xA000'0000'0000'0001}, 0xA},
      },
      [](const std::string& name, uint64_t word) { return field(name).get(word); });
}

// Old bits must be cleared as well as new ones set. With 0xC0 and the value 0xFF, two bits from
// bit 4 keep only 3, giving 0x30, and the untouched 0xC0 makes 0xF0.
TEST(BitField, SetReplacesTheFieldAndLeavesItsNeighbours) {
  expect_table<std::tuple<std::string, uint64_t, uint64_t>, uint64_t>(
      {
          {{"u8<4,2>", 0xFF, 0}, 0xCF},
          {{"u8<4,2>", 0x00, 3}, 0x30},
          {{"u8<4,2>", 0x00, 7}, 0x30},  // too wide: the extra bit is dropped, not carried
          {{"u8<4,2>", 0xC0, 0xFF}, 0xF0},
          {{"u8<1,3>", 0xFF, 0}, 0xF1},
          {{"u8<7,1>", 0x00, 1}, 0x80},
          {{"u8<7,1>", 0xFF, 0}, 0x7F},
          {{"u8<0,8>", 0xAA, 0x55}, 0x55},
          {{"u16<8,8>", 0x1234, 0xAB}, 0xAB34},
          {{"u16<15,1>", 0x7FFF, 1}, 0xFFFF},
          {{"u32<31,1>", 0x0000'0001, 1}, 0x8000'0001},
          {{"u64<60,4>", 0x0FFF'FFFF'FFFF'FFFF, 0x1F}, 0xFFFF'FFFF'FFFF'FFFF},
      },
      [](const std::string& name, uint64_t word, uint64_t value) { return field(name).set(word, value); });
}

namespace {
// Bit by bit, the slow way: what get and set must agree with.
uint8_t slow_get(uint8_t word, unsigned pos, unsigned len) {
  uint8_t v = 0;
  // For 0xB6 at position 1, length 3, bits 1, 2 and 3 are 1, 1 and 0, which land at places 0 to 2
  // and make 3.
  for (unsigned i = 0; i < len; ++i) v = static_cast<uint8_t>(v | (((word >> (pos + i)) & 1u) << i));
  return v;
}
uint8_t slow_set(uint8_t word, unsigned pos, unsigned len, uint8_t value) {
  for (unsigned i = 0; i < len; ++i) {
    const auto bit = static_cast<uint8_t>(1u << (pos + i));
    // Value bits at len and above are not looked at, so a value that is too wide is cut here too.
    // `~bit` is an int, hence the cast back to a byte.
    word = static_cast<uint8_t>(((value >> i) & 1u) ? (word | bit) : (word & ~bit));
  }
  return word;
}

// Counts disagreements, each comparison adding 0 or 1, instead of making an expectation for every
// word and value.
template <unsigned Pos, unsigned Len>
int byte_field_mismatches() {
  using F = BitField<Pos, Len>;
  int wrong = 0;
  for (unsigned w = 0; w < 256; ++w) {
    const auto word = static_cast<uint8_t>(w);
    wrong += F::get(word) != slow_get(word, Pos, Len);
    // `bits` is the field left in its place, so the slow side reads it out and puts it back into
    // an empty word.
    wrong += F::bits(word) != slow_set(0, Pos, Len, slow_get(word, Pos, Len));
    wrong += F::any(word) != (slow_get(word, Pos, Len) != 0);
    // The counter is wider than a byte on purpose: for an 8-bit field max is 255, and a `uint8_t`
    // would wrap to 0 and loop for ever.
    for (unsigned v = 0; v <= F::max; ++v) {
      wrong += F::set(word, static_cast<uint8_t>(v)) != slow_set(word, Pos, Len, static_cast<uint8_t>(v));
    }
  }
  return wrong;
}

// The sequence counts from 0 while a field needs at least one bit, hence `Lens + 1`.
template <unsigned Pos, unsigned... Lens>
int mismatches_at(std::integer_sequence<unsigned, Lens...>) {
  return (byte_field_mismatches<Pos, Lens + 1>() + ...);
}
template <unsigned... Pos>
int all_byte_field_mismatches(std::integer_sequence<unsigned, Pos...>) {
  // Position Pos leaves room for 8 - Pos lengths: 8 at position 0, one at position 7, 36 fields in
  // all. The sequence must not be empty, since a fold over + has no value for an empty pack.
  return (mismatches_at<Pos>(std::make_integer_sequence<unsigned, 8 - Pos>{}) + ...);
}
}  // namespace

TEST(BitField, EveryFieldOfAByteAgreesBitForBitOnEveryWordAndValue) {
  EXPECT_EQ(all_byte_field_mismatches(std::make_integer_sequence<unsigned, 8>{}), 0);
}

TEST(BitField, FieldsOfAMapMustNotShareABit) {
  using A = BitField<0, 2>;
  using B = BitField<2, 3>;
  using C = BitField<4, 4>;
  using Top = BitField<7, 1>;
  using Wide = BitField<8, 8, uint16_t>;
  using Low = BitField<0, 8, uint16_t>;
  EXPECT_TRUE(fields_disjoint<A>());
  // The extra parentheses keep the macro from splitting its argument at the template's comma.
  EXPECT_TRUE((fields_disjoint<A, B>()));
  EXPECT_TRUE((fields_disjoint<A, B, Top>()));
  EXPECT_FALSE((fields_disjoint<B, C>()));  // bit 4
  // One clash anywhere in the list is enough, though A shares nothing with the others.
  EXPECT_FALSE((fields_disjoint<A, B, C, Top>()));
  EXPECT_FALSE((fields_disjoint<C, Top>()));  // bit 7
  EXPECT_FALSE((fields_disjoint<A, A>()));
  EXPECT_TRUE((fields_disjoint<Low, Wide>()));
  // The last field takes bits 7 and 8, so it straddles the byte boundary and overlaps both Low and
  // Wide.
  EXPECT_FALSE((fields_disjoint<Low, Wide, BitField<7, 2, uint16_t>>()));
}
