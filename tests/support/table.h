// SPDX-License-Identifier: GPL-3.0-or-later
// Table-driven checks: each row an input and the value it must give. A
// failing row prints its number, its input, what came and what was expected.
//
//   expect_table<std::tuple<uint16_t, uint16_t>, int64_t>(
//       {{{0, 1}, 65536}, {{1, 0}, 65536}},
//       [](uint16_t ticks, uint16_t passes) { ...; return ns; });
//
// A tuple input is spread over the function's parameters; any other input is
// passed whole. Inputs and values print as GoogleTest prints them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

template <typename In, typename Out>
struct Row {
  In input;
  Out expected;
};

template <typename In, typename Out>
using Table = std::vector<Row<In, Out>>;

namespace table_detail {
template <typename T>
struct is_tuple : std::false_type {};
template <typename... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};

template <typename F, typename In>
auto call(F& f, const In& input) {
  if constexpr (is_tuple<In>::value) {
    return std::apply(f, input);
  } else {
    return f(input);
  }
}
}  // namespace table_detail

template <typename In, typename Out, typename F>
void expect_table(const Table<In, Out>& rows, F f) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row<In, Out>& row = rows[i];
    EXPECT_EQ(table_detail::call(f, row.input), row.expected)
        << "row " << i << ", input " << ::testing::PrintToString(row.input);
  }
}
