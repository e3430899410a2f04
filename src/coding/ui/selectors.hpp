#pragma once
// Selection modes: the coder points at strokes or characters, which turn
// green; the window applies the selection on Confirm. Every click picks the
// candidate nearest to it, however far away.

#include <QPointF>
#include <memory>
#include <optional>
#include <vector>

#include "coding/segmentation.hpp"
#include "coding/ui/drawing.hpp"

namespace glyphora::coding::ui {

class Selector {
 public:
  // Both outlive the selector: the window that drew the trial owns them.
  Selector(const DrawingTable& table, const Segmentation& trial) : table_(table), trial_(trial) {}
  virtual ~Selector() = default;
  virtual void clicked(QPointF coord) = 0;
  // Gives every candidate it may have coloured its base colour back.
  virtual void cleanup() = 0;

 protected:
  const DrawingTable& table_;
  const Segmentation& trial_;
};

// One ink stroke (for a stroke split or deletion); strokes by index.
class SingleStrokeSelector : public Selector {
 public:
  SingleStrokeSelector(const DrawingTable& table, const Segmentation& trial, std::vector<std::size_t> candidates);
  void clicked(QPointF coord) override;
  void cleanup() override;
  std::optional<std::size_t> selected;
  const std::vector<std::size_t>& candidates() const { return candidates_; }

 private:
  std::vector<std::size_t> candidates_;
};

// A character and the ink stroke after which it is split.
class MultiStrokeSelector : public Selector {
 public:
  MultiStrokeSelector(const DrawingTable& table, const Segmentation& trial);
  void clicked(QPointF coord) override;
  void cleanup() override;
  std::optional<std::size_t> selected_char;
  std::optional<std::size_t> selected_stroke;

 private:
  std::vector<std::size_t> candidates_;
  std::vector<std::size_t> all_strokes_;
};

class CharSelector : public Selector {
 public:
  CharSelector(const DrawingTable& table, const Segmentation& trial);
  void clicked(QPointF coord) override;
  void cleanup() override;
  std::optional<std::size_t> selected;

 protected:
  virtual void highlight_selected() = 0;
  std::vector<std::size_t> candidates_;
};

// The first character of a pair of neighbours (merge).
class CharsSelectorConsecutivePair : public CharSelector {
 public:
  using CharSelector::CharSelector;

 protected:
  void highlight_selected() override;
};

// The last character of the first part of a trial (trial split).
class CharSeriesSelector : public CharSelector {
 public:
  using CharSelector::CharSelector;

 protected:
  void highlight_selected() override;
};

// Up to two groups of characters (a base and those extending it) to connect
// as extending, or one group to disconnect.
class CharSelectorAnyPair : public Selector {
 public:
  CharSelectorAnyPair(const DrawingTable& table, const Segmentation& trial);
  void clicked(QPointF coord) override;
  void cleanup() override;
  std::vector<std::size_t> selected_chars;
  int n_selected() const;

 private:
  std::vector<std::size_t> candidates_;
};

// Boundaries between characters and where each is to move (moving
// boundaries). A click on a dot takes the boundary nearest it, by the order
// of writing, to that dot, and leaves the others where they were put: one
// mode moves several boundaries. With `snap`, a click beside the dots takes
// the nearest place where a letter may begin (a stroke's start, or a cut the
// letters proposal would consider) within reach. The first boundary is
// chosen at the start, so the keyboard alone can move it; the characters
// around the boundaries moved show green and cyan in turn, as they will be.
class BoundarySelector : public Selector {
 public:
  BoundarySelector(const DrawingTable& table, const Segmentation& trial, bool snap, int dot_radius);
  void clicked(QPointF coord) override;
  void cleanup() override;
  // The chosen boundary one ink sample later (by > 0) or earlier, between its neighbours.
  void step(int by);
  // The next (by > 0) or previous boundary.
  void next_boundary(int by);
  // The chosen boundary: the character it begins, and where it is to begin.
  std::optional<std::size_t> character;
  std::optional<std::size_t> sample;
  // Every boundary moved: (the character it begins, where it is to begin).
  std::vector<std::pair<std::size_t, std::size_t>> moves() const;

 private:
  std::size_t position(std::size_t boundary) const;
  // The ink samples a boundary may move to, between its neighbours.
  std::pair<std::size_t, std::size_t> room(std::size_t boundary) const;
  void choose(std::size_t boundary);
  void paint();
  std::vector<std::pair<std::size_t, std::size_t>> boundaries_;
  std::vector<std::optional<std::size_t>> moved_;  // by boundary
  std::vector<std::size_t> ink_;    // the ink samples, in order
  std::vector<std::size_t> snaps_;  // where a letter may begin
  std::size_t chosen_ = 0;
  int dot_radius_;
};

// Characters holding at least one ink point.
std::vector<std::size_t> characters_with_ink_points(const Segmentation& trial);

}  // namespace glyphora::coding::ui
