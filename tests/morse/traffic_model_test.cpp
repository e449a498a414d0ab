// SPDX-License-Identifier: GPL-3.0-or-later
// The text model of amateur traffic: what it knows of whole words.
#include "morse/traffic_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

float fit_of(const std::string& w) { return traffic_word_fit(reinterpret_cast<const uint8_t*>(w.data()), w.size()); }
float outlook_of(const std::string& w) {
  return traffic_word_outlook(reinterpret_cast<const uint8_t*>(w.data()), w.size());
}

std::vector<std::string> corpus_words() {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = TRAFFIC_CORPUS;; ++p) {
    if (*p == ' ' || *p == '\n' || *p == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  return words;
}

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

TEST(TrafficModel, AWordsOutlookIsTheBestFitOfAnyWordItStarts) {
  // Every word over bytes that stand for each kind a word's shape tells
  // apart (a letter, the N of 5NN, a digit, the call's /, other
  // punctuation), up to seven of them, and every word of the corpus: no
  // start of a word looks worse than the word (a reading would pay more
  // than the word costs), and for the shorter starts, none looks better than
  // the best word it can become (a reading would pay for it too late), nor
  // worse.
  std::vector<std::string> words = corpus_words();
  const std::string kinds = "AN5/?";
  std::vector<std::string> grown = {""};
  for (size_t length = 1; length <= 7; ++length) {
    std::vector<std::string> next;
    for (const std::string& w : grown)
      for (char k : kinds) next.push_back(w + k);
    words.insert(words.end(), next.begin(), next.end());
    grown = std::move(next);
  }
  constexpr size_t kTightUpTo = 4;  // every start this short becomes its best within seven bytes
  std::map<std::string, float> best;  // the best fit a start can become
  std::string worse;
  for (const std::string& w : words) {
    const float fit = fit_of(w);
    for (size_t n = 1; n <= w.size(); ++n) {
      const std::string start = w.substr(0, n);
      if (outlook_of(start) < fit && worse.size() < 200) worse += start + " (of " + w + ") ";
      if (n <= kTightUpTo) best[start] = std::max(best.count(start) ? best[start] : -1e9f, fit);
    }
  }
  EXPECT_EQ(worse, "") << "starts that look worse than a word they begin";
  std::string better;
  for (const auto& [start, fit] : best)
    if (outlook_of(start) != fit && better.size() < 200) better += start + " ";
  EXPECT_EQ(better, "") << "starts whose outlook is not the best word they can become";
  // The kinds of start apart: a corpus word's, a call's, a number's, none.
  EXPECT_EQ(outlook_of("TN"), 0);
  EXPECT_EQ(outlook_of("QA1"), fit_of("QA1BC"));
  EXPECT_EQ(outlook_of("59"), fit_of("599"));
  EXPECT_LT(outlook_of("TNXQ"), fit_of("QA1BC"));
}

}  // namespace
