// The session description: written and read back, bad files named with
// what is wrong, and a tablet's axis records turned into millimetres.

#include "rawsession/description.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/failure.hpp"
#include "support/temp_dir.hpp"

namespace rec = glyphora::rawsession;
using glyphora::testing::failure;

TEST(SessionDescription, ReadsBackWhatItWritesAndToleratesWhatIsLeftOut) {
  glyphora::testing::TempDir dir;
  // A folder with no description in it gives an empty optional, not an error.
  EXPECT_FALSE(rec::read_description(dir.str()).has_value());
  rec::SessionDescription d;
  d.program = "glyphora 2.0.0";
  d.tablet_name = "Pen tablet";
  d.tablet_width_mm = 152;
  d.units_per_mm_x = 2000 / 152.0;
  d.units_per_mm_y = 1250 / 95.0;
  d.pressure_min = 0;
  d.pressure_max = 100;
  d.participant = {"P07", "control", "9", "left", "wrote with a pencil grip"};
  d.sources = {{1, "a.svc"}, {2, "b.svc"}};
  rec::write_description(dir.str(), d);
  EXPECT_EQ(rec::read_description(dir.str()), d);
  // The single scale is the mean of the two axes. Here 2000 / 152 and 1250 / 95 both come to about
  // 13.158 units per millimetre.
  EXPECT_DOUBLE_EQ(*rec::units_per_mm(d), (2000 / 152.0 + 1250 / 95.0) / 2);
  // Only what is there: a participant alone has no units.
  const auto sparse = rec::parse_description(R"({"participant": {"id": "P1"}})", "s.json");
  EXPECT_EQ(sparse.participant.id, "P1");
  EXPECT_FALSE(rec::units_per_mm(sparse).has_value());
}

TEST(SessionDescription, BadFilesAreRefusedNamingTheFileAndWhat) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The brackets balance, so the depth alone is at fault. A reader that recursed once per level
  // could run out of stack long before the end of this text.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  for (const Case& c : std::vector<Case>{
           {R"({"participant": {"note": )" + deep + "}}",
            "Invalid session description s.json: nested deeper than 32 levels in participant.note"},
           {R"({"tablet": {"width_mm": 1e400}})",
            "Invalid session description s.json: tablet.width_mm holds a number too large"},
           {R"({"participant": {"id": [")" + std::string(100000, 'a') + "\"]}}",
            "Invalid session description s.json: participant.id should be text, got [\"" + std::string(75, 'a') +
                "..."},
           {"{\n  \"tablet\": ,\n}", "Invalid session description s.json: [json.exception.parse_error.101] parse error "
                                      "at line 2, column 13"},
           {R"({"tablet": {"units_per_mm": {"x": "ten"}}})",
            "Invalid session description s.json: tablet.units_per_mm.x should be a number, got \"ten\""},
           {R"({"tablet": {"units_per_mm": {"x": 0}}})",
            "Invalid session description s.json: tablet.units_per_mm.x should be above 0, got 0"},
           {R"({"participant": {"id": 7}})", "Invalid session description s.json: participant.id should be text, got 7"},
           {"[1, 2]", "Invalid session description s.json: not a JSON object"},
       }) {
    const std::string got = failure([&] { rec::parse_description(c.text, "s.json"); });
    // The comparison stops at the end of the expected text, so whatever the JSON library adds
    // after the line and column is left open.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << got.substr(0, 200);
    // A bad value is quoted in part: of the id with 100,000 letters, 75 are shown before the dots,
    // so a huge file cannot make a huge message.
    EXPECT_LT(got.size(), 400u);
  }
}

TEST(SessionDescription, AxisRecordsGiveMillimetres) {
  // The resolution has its whole part in the upper 16 bits, hence the shift. 15200 units at 1000
  // per centimetre are 15.2 cm, so 152 mm.
  EXPECT_DOUBLE_EQ(*rec::axis_length_mm(0, 15200, 2, 1000u << 16), 152.0);  // 1000 lines per cm
  EXPECT_DOUBLE_EQ(*rec::axis_length_mm(0, 2540, 1, 2540u << 16), 25.4);    // 2540 lines per inch
  // The length is a division by the resolution, so zero has to give no value.
  EXPECT_FALSE(rec::axis_length_mm(0, 15200, 2, 0).has_value());            // no resolution
  EXPECT_FALSE(rec::axis_length_mm(0, 15200, 7, 1000u << 16).has_value());  // an unknown unit
}
