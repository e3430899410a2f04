/*
 * Learns a boosted-tree model from the accepted words of coded folders and converts it to the
 * program's own form. Rows and labels are first gathered from all the folders, then handed to
 * XGBoost as one matrix, trained on round by round, and the trees read back through the library's
 * JSON form. The library's handles are freed on return and on failure alike, while the model
 * returned stands on its own.
 */
#include "learning/letters_learning.hpp"

#include <xgboost/c_api.h>

#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "coding/letters.hpp"
#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "sessions/session_source.hpp"

namespace glyphora::learning {

namespace {

using json = nlohmann::json;

// A failed call of the learning library, with its own message.
void check(int code, const char* what) {
  // The library reports failure by a code other than 0 and keeps the message of its last error, so
  // each call is checked at once.
  if (code != 0) throw Error(format("Learning failed ({}): {}", what, XGBGetLastError()));
}

// The trees of a learned booster in our form: nodes renumbered in the
// order they are reached, so that every child comes after its parent.
void take_trees(BoosterHandle booster, coding::LettersModel& model) {
  // The buffer belongs to the library: it is copied into a string and not freed here.
  bst_ulong length = 0;
  const char* buffer = nullptr;
  check(XGBoosterSaveModelToBuffer(booster, R"({"format": "json"})", &length, &buffer), "saving");
  const json doc = json::parse(std::string(buffer, length));
  const json& learner = doc.at("learner");
  const double base = std::stod(learner.at("learner_model_param").at("base_score").get<std::string>());
  // The base score is a probability, and trees add up in log-odds, so it is converted: 0.5 gives
  // log(1) = 0.
  model.base_margin = std::log(base / (1 - base));
  for (const json& tree : learner.at("gradient_booster").at("model").at("trees")) {
    const auto left = tree.at("left_children").get<std::vector<int>>();
    const auto right = tree.at("right_children").get<std::vector<int>>();
    const auto feature = tree.at("split_indices").get<std::vector<int>>();
    const auto condition = tree.at("split_conditions").get<std::vector<float>>();
    const auto default_left = tree.at("default_left").get<std::vector<int>>();
    coding::LettersModel::Tree t;
    // order lists the old numbers in their new order and index_of maps old to new. If root 0 has
    // children 3 and 4, and 3 has 1 and 2, order is 0, 3, 4, 1, 2 and index_of[3] is 1. Nodes not
    // reached from the root are dropped.
    std::vector<int> order{0}, index_of(left.size(), -1);
    index_of[0] = 0;
    // The list grows while it is walked, hence an index: push_back may move the elements and would
    // invalidate an iterator.
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int n = order[k];
      if (left[static_cast<std::size_t>(n)] < 0) continue;
      for (const int child : {left[static_cast<std::size_t>(n)], right[static_cast<std::size_t>(n)]}) {
        index_of[static_cast<std::size_t>(child)] = static_cast<int>(order.size());
        order.push_back(child);
      }
    }
    for (const int n : order) {
      const auto u = static_cast<std::size_t>(n);
      const bool leaf = left[u] < 0;
      t.feature.push_back(leaf ? -1 : feature[u]);
      t.threshold.push_back(leaf ? 0.0f : condition[u]);
      // Children are looked up only after the whole walk, when index_of is filled for each of
      // them. A leaf gets 0 for both, and its feature of -1 marks it.
      const int yes = leaf ? 0 : index_of[static_cast<std::size_t>(left[u])];
      const int no = leaf ? 0 : index_of[static_cast<std::size_t>(right[u])];
      t.yes.push_back(yes);
      t.no.push_back(no);
      t.missing.push_back(default_left[u] ? yes : no);
      t.leaf.push_back(leaf ? condition[u] : 0.0);
    }
    model.trees.push_back(std::move(t));
  }
}

}  // namespace

Learned learn_letters_model(const std::vector<std::string>& dirs, const LearnOptions& opt) {
  coding::CutRows rows;
  Learned out;
  coding::LettersModel& model = out.model;
  model.features = coding::letters_feature_names();
  for (const auto& dir : dirs) {
    const auto source = sessions::SessionSource::open(dir);
    if (!source.coded())
      throw InvalidValue(format("{} is not a coded session folder: a model learns from coded words", dir));
    model.folders.push_back(dir);
    // The words a coder accepted, whose response spells their characters.
    source.for_each_sub_trial([&](coding::SubTrial&& sub) {
      if (sub.rc != "OK" || sub.response.empty()) return;
      const coding::TargetLetters letters = coding::target_letters(sub.response);
      // Cuts are one fewer than letters, so 4 added boundaries count as 5 letters. A word that
      // adds none leaves both counts as they were.
      if (const std::size_t added =
              coding::add_training_rows(sub.segmentation, letters.letters, letters.right_to_left, rows)) {
        ++model.words;
        model.letters += added + 1;
      }
    });
  }
  if (rows.rows == 0 || model.words == 0)
    throw InvalidValue(
        "No accepted word to learn from: a word is learned from when it is coded OK and its response spells its "
        "characters, one letter a character");
  const bst_ulong n_features = model.features.size();
  DMatrixHandle data = nullptr;
  // NaN is declared the mark of a missing value; such a value follows the default side that
  // take_trees stores as missing.
  check(
      XGDMatrixCreateFromMat(rows.values.data(), rows.rows, n_features, std::numeric_limits<float>::quiet_NaN(), &data),
      "the rows");
  const std::unique_ptr<void, int (*)(DMatrixHandle)> own_data(data, XGDMatrixFree);
  check(XGDMatrixSetFloatInfo(data, "label", rows.labels.data(), rows.rows), "the labels");
  BoosterHandle booster = nullptr;
  check(XGBoosterCreate(&data, 1, &booster), "the booster");
  // Declared after the matrix's owner, so the booster is freed first, before the data it was
  // created with.
  const std::unique_ptr<void, int (*)(BoosterHandle)> own_booster(booster, XGBoosterFree);
  // This is the record kept in the model, not what the library reads: the settings are passed
  // separately below, and the two lists have to be changed together.
  const json options = {{"objective", "binary:logistic"}, {"max_depth", opt.depth}, {"eta", opt.eta},
                        {"rounds", opt.rounds},           {"tree_method", "exact"}, {"seed", 0}};
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"objective", "binary:logistic"},
                                   {"max_depth", std::to_string(opt.depth)},
                                   {"eta", numformat::repr(opt.eta)},
                                   {"tree_method", "exact"},
                                   {"base_score", "0.5"},
                                   {"nthread", "1"},
                                   {"seed", "0"},
                                   {"verbosity", "0"}})
    check(XGBoosterSetParam(booster, key.c_str(), value.c_str()), "the options");
  // Each round adds to the trees of those before; with rounds at 0 or below none is run.
  for (int i = 0; i < opt.rounds; ++i) check(XGBoosterUpdateOneIter(booster, i, data), "a round");
  take_trees(booster, model);
  model.options = options.dump();
  out.places = rows.rows;
  return out;
}

}  // namespace glyphora::learning
