/*
 * Turns a JSON text of trees into a scoring model, and a model back into that text. Reading checks
 * the format name and version first, then builds each tree node by node, and any tree that passes
 * has children that lie after their parent. Scoring relies on that order: it walks every tree from
 * node 0 to a leaf, adds the leaves to a starting margin and squashes the sum into a probability.
 * A node is its position in several parallel arrays, so those arrays must stay equally long.
 */
#include "coding/letters_model.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"

namespace glyphora::coding {

namespace {

using json = nlohmann::json;

constexpr const char* format_name = "glyphora letters model";

// Walks from the root to the leaf that the values select. The values must be in the order of the
// model's feature names, since a split holds only an index into them.
double leaf_of(const LettersModel::Tree& t, const std::vector<float>& values) {
  std::size_t i = 0;
  for (std::size_t steps = 0; steps <= t.feature.size(); ++steps) {
    const int f = t.feature[i];
    if (f < 0) return t.leaf[i];
    const float v = values[static_cast<std::size_t>(f)];
    // NaN has to be tested first: any comparison with it is false, so it would otherwise always
    // take the no branch. A value equal to the threshold goes to no.
    i = static_cast<std::size_t>(std::isnan(v) ? t.missing[i] : v < t.threshold[i] ? t.yes[i] : t.no[i]);
  }
  return 0;  // a cycle: refused when the file is read, never reached
}

// A tree's nodes from the file, checked: every child is a node of the tree,
// and a path from the root meets each node at most once.
LettersModel::Tree tree_of(const json& nodes, std::size_t n_features, const std::string& where) {
  if (!nodes.is_array() || nodes.empty()) throw InvalidValue(where + " has no nodes");
  LettersModel::Tree t;
  const auto n = static_cast<int>(nodes.size());
  for (const auto& node : nodes) {
    if (node.is_number()) {  // a leaf
      // A leaf fills the split arrays with placeholders so that index i means the same node in all
      // of them; the -1 is what marks it as a leaf.
      t.feature.push_back(-1);
      t.threshold.push_back(0);
      t.yes.push_back(0);
      t.no.push_back(0);
      t.missing.push_back(0);
      t.leaf.push_back(node.get<double>());
      continue;
    }
    if (!node.is_array() || node.size() != 5)
      throw InvalidValue(where + " has a node that is neither a leaf nor a split");
    // A split is written as feature, threshold, yes, no, missing; the threshold, node[1], is read
    // further down.
    const int f = node[0].get<int>(), yes = node[2].get<int>(), no = node[3].get<int>(), missing = node[4].get<int>();
    if (f < 0 || static_cast<std::size_t>(f) >= n_features)
      throw InvalidValue(format("{} splits on feature {}, of {} features", where, f, n_features));
    // Nothing of this node is pushed yet, so t.feature.size() is its own index. In a tree of 5
    // nodes, node 2 may name only 3 or 4 as children; since indexes grow along a path, it must end
    // at a leaf.
    for (const int child : {yes, no, missing})
      if (child <= static_cast<int>(t.feature.size()) || child >= n)
        throw InvalidValue(format("{} has a child {} that is not a later node of the tree", where, child));
    t.feature.push_back(f);
    t.threshold.push_back(node[1].get<float>());
    t.yes.push_back(yes);
    t.no.push_back(no);
    t.missing.push_back(missing);
    t.leaf.push_back(0);
  }
  return t;
}

}  // namespace

double LettersModel::probability(const std::vector<float>& values) const {
  double margin = base_margin;
  for (const Tree& t : trees) margin += leaf_of(t, values);
  return 1 / (1 + std::exp(-margin));
}

LettersModel read_letters_model(const std::string& path) {
  const std::string text = files::read_file(path);
  const auto refuse = [&](const std::string& why) {
    return InvalidValue(format("Cannot read the letters model {}: {}", path, why));
  };
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    throw refuse(format("not JSON ({})", e.what()));
  }
  if (!doc.is_object() || doc.value("format", "") != format_name) throw refuse("it is not a letters model");
  if (!doc.contains("version") || !doc["version"].is_number_integer()) throw refuse("it names no format version");
  // Checked before the rest is read, so that a file of another version is refused by its version
  // and not reported as damaged.
  if (doc["version"].get<int>() != LettersModel::format_version)
    throw refuse(format("it is of format version {}; this Glyphora reads version {}", doc["version"].get<int>(),
                        LettersModel::format_version));
  LettersModel m;
  try {
    m.features = doc.at("features").get<std::vector<std::string>>();
    m.base_margin = doc.at("base_margin").get<double>();
    // Kept as JSON text and not interpreted here; a file without options yields "{}".
    m.options = doc.value("options", json::object()).dump();
    const json& from = doc.value("learned_from", json::object());
    m.folders = from.value("folders", std::vector<std::string>{});
    m.words = from.value("words", std::size_t{0});
    m.letters = from.value("letters", std::size_t{0});
    const json& trees = doc.at("trees");
    if (!trees.is_array()) throw refuse("its trees are not a list");
    for (std::size_t i = 0; i < trees.size(); ++i)
      m.trees.push_back(tree_of(trees[i], m.features.size(), format("tree {}", i + 1)));
  } catch (const json::exception& e) {
    throw refuse(format("damaged ({})", e.what()));
  } catch (const InvalidValue& e) {
    // tree_of knows only the tree's number, so its message is wrapped here to name the file as
    // well.
    throw refuse(format("damaged: {}", e.what()));
  }
  if (m.features.empty()) throw refuse("it has no features");
  return m;
}

// Writes the layout that read_letters_model expects. Nodes go out in index order, a leaf as a bare
// number and a split as five values, so the child indexes still hold when the text is read back.
std::string letters_model_text(const LettersModel& m) {
  json trees = json::array();
  for (const auto& t : m.trees) {
    json nodes = json::array();
    for (std::size_t i = 0; i < t.feature.size(); ++i) {
      if (t.feature[i] < 0)
        nodes.push_back(t.leaf[i]);
      else
        nodes.push_back({t.feature[i], t.threshold[i], t.yes[i], t.no[i], t.missing[i]});
    }
    trees.push_back(std::move(nodes));
  }
  const json doc = {{"format", format_name},
                    {"version", LettersModel::format_version},
                    {"features", m.features},
                    {"options", m.options.empty() ? json::object() : json::parse(m.options)},
                    {"learned_from", {{"folders", m.folders}, {"words", m.words}, {"letters", m.letters}}},
                    {"base_margin", m.base_margin},
                    {"trees", std::move(trees)}};
  return doc.dump(1) + "\n";
}

}  // namespace glyphora::coding
