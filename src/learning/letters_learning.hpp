#pragma once
// Learning a letters model from coded folders, with XGBoost: the words a
// coder accepted (coded OK, the response spelling the characters, one
// letter a character) give, for every boundary, the place to cut the coder
// chose and the others the proposal would have looked at.

#include <cstddef>
#include <string>
#include <vector>

#include "coding/letters_model.hpp"

namespace glyphora::learning {

struct LearnOptions {
  int rounds = 200;
  int depth = 5;
  double eta = 0.1;
};

struct Learned {
  coding::LettersModel model;
  std::size_t places = 0;  // the rows learned from
};

// Fails (InvalidValue) when a folder is not a coded one or no word
// qualifies, and (Error) when the library fails. One thread: the same
// folders give the same model.
Learned learn_letters_model(const std::vector<std::string>& coded_dirs, const LearnOptions& options = {});

}  // namespace glyphora::learning
