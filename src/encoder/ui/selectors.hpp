#pragma once
// Selection modes: the coder points at strokes or characters, which turn
// green; the window applies the selection on Confirm. Every click picks the
// candidate nearest to it, however far away.

#include <QPointF>
#include <memory>

#include "encoder/manip.hpp"
#include "encoder/ui/drawing.hpp"

namespace glyphora::encoder::ui {

class Selector {
 public:
  explicit Selector(const DrawingTable& table) : table_(table) {}
  virtual ~Selector() = default;
  virtual void clicked(QPointF coord) = 0;
  // Gives every candidate it may have coloured its base colour back.
  virtual void cleanup() = 0;

 protected:
  const DrawingTable& table_;
};

// One ink stroke (for a stroke split or deletion).
class SingleStrokeSelector : public Selector {
 public:
  SingleStrokeSelector(const DrawingTable& table, std::vector<UiStrokePtr> candidates);
  void clicked(QPointF coord) override;
  void cleanup() override;
  UiStrokePtr selected;
  const std::vector<UiStrokePtr>& candidates() const { return candidates_; }

 private:
  std::vector<UiStrokePtr> candidates_;
};

// A character and the ink stroke after which it is split.
class MultiStrokeSelector : public Selector {
 public:
  MultiStrokeSelector(const DrawingTable& table, const UiCharacters& characters);
  void clicked(QPointF coord) override;
  void cleanup() override;
  UiCharacterPtr selected_char;
  UiStrokePtr selected_stroke;

 private:
  UiCharacters candidates_;
  std::vector<UiStrokePtr> all_strokes_;
};

class CharSelector : public Selector {
 public:
  CharSelector(const DrawingTable& table, const UiCharacters& characters);
  void clicked(QPointF coord) override;
  void cleanup() override;
  UiCharacterPtr selected;

 protected:
  virtual void highlight_selected() = 0;
  UiCharacters candidates_;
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
  CharSelectorAnyPair(const DrawingTable& table, const UiCharacters& characters);
  void clicked(QPointF coord) override;
  void cleanup() override;
  UiCharacters selected_chars;
  int n_selected() const;

 private:
  UiCharacters candidates_;
};

// Characters holding at least one ink point.
UiCharacters characters_with_ink_points(const UiCharacters& characters);

}  // namespace glyphora::encoder::ui
