#pragma once
// A letters model: boosted trees that score a place to cut as the place
// where a letter begins, learned from a lab's own coded words (`glyphora
// learn`). The letters proposal takes the score as the cost of a cut in
// place of its hand-set costs. Reading and scoring need no learning
// library: a model is one JSON file of trees.

#include <cstddef>
#include <string>
#include <vector>

namespace glyphora::coding {

struct LettersModel {
  static constexpr int format_version = 1;

  // One boosted tree; node 0 is its root. A node splits on feature[i] (the
  // value < threshold[i] goes to yes[i], else to no[i], a missing value to
  // missing[i]) or, where feature[i] < 0, is a leaf worth leaf[i].
  struct Tree {
    std::vector<int> feature;
    std::vector<float> threshold;
    std::vector<int> yes, no, missing;
    std::vector<double> leaf;
  };

  std::vector<std::string> features;  // the names, in the trees' order
  std::vector<Tree> trees;
  double base_margin = 0;  // the trees' sum starts here (log-odds)
  // How it was learned, and from what: kept in the file for people.
  std::string options;  // a JSON object
  std::vector<std::string> folders;
  std::size_t words = 0, letters = 0;

  // The probability (0 to 1) that a place with these features (one per name,
  // NaN where missing) is where its letter begins.
  double probability(const std::vector<float>& values) const;
};

// The model in a file; fails (InvalidValue) naming the file when it is not
// a letters model, is of another format version, or is damaged.
LettersModel read_letters_model(const std::string& path);
// The file's text.
std::string letters_model_text(const LettersModel& model);

}  // namespace glyphora::coding
