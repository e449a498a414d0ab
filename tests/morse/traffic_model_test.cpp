// SPDX-License-Identifier: GPL-3.0-or-later
// The text model of amateur traffic: what it knows of whole words.
#include "morse/traffic_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

float fit_of(const std::string& w) { return traffic_word_fit(reinterpret_cast<const uint8_t*>(w.data()), w.size()); }

TEST(TrafficModel, KnowsEveryWordOfItsCorpusToTheLast) {
  // However long the corpus grows, each of its words fits best, the last
  // line's as well as the first's.
  std::string word, missed;
  size_t words = 0;
  for (const char* p = TRAFFIC_CORPUS;; ++p) {
    if (*p == ' ' || *p == '\n' || *p == 0) {
      if (!word.empty() && fit_of(word) != 0) missed += word + " ";
      words += word.empty() ? 0 : 1;
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  EXPECT_GT(words, 2000u);
  EXPECT_EQ(missed, "");
}

}  // namespace
