// The assist script: its segments, their errors and their playback by host-pump count.
#include "driver/input/assist_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns script text of the form pump:action, joined by semicolons, into a list of events, then
// plays the list back one step per host pump. Parsing is checked first for its fields, then for
// its errors, which must quote the segment that failed. Playback needs the parsed list to stay
// alive, because the applied list holds event pointers. The playback object carries its position
// and the fast-forward state between steps, while each step gets a fresh request record.
TEST(AssistScriptTest, FiveEventsOfEveryKind) {
  std::vector<tessarine::AssistScriptEvent> events;
  std::string error;
  ASSERT_TRUE(tessarine::parse_assist_script("120:fast_on;600:fast_off;900:save1;1200:load1;1500:rewind;",
                                             &events, &error))
      << error;
  ASSERT_EQ(events.size(), 5u);
  const uint32_t kinds[] = {tessarine::kAssistFastOn, tessarine::kAssistFastOff, tessarine::kAssistSaveSlot,
                            tessarine::kAssistLoadSlot, tessarine::kAssistRewind};
  const uint64_t pumps[] = {120, 600, 900, 1200, 1500};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].kind, kinds[i]);
    EXPECT_EQ(events[i].pump, pumps[i]);
  }
  EXPECT_EQ(events[2].slot, 1u);
  EXPECT_EQ(events[3].action, "load1");
  // The vector still holds five events here, so reading the new one at index 0 shows that a parse
  // replaces old contents. Slot 10 is the highest accepted; save11 is refused below.
  ASSERT_TRUE(tessarine::parse_assist_script("5:save10", &events, &error));
  EXPECT_EQ(events[0].slot, 10u);
}

TEST(AssistScriptTest, BadSegmentsAreNamed) {
  // Pumps start at 1 and may not go down, though equal ones are allowed. An empty segment between
  // two semicolons is an error with an empty name, while one trailing semicolon is fine.
  const struct {
    const char* script;
    const char* segment;
  } cases[] = {
      {"0:fast_on", "0:fast_on"},   {"20:fast_on;10:fast_off", "10:fast_off"},
      {"10:save0", "10:save0"},     {"10:save11", "10:save11"},
      {"10:save1x", "10:save1x"},   {"10:save", "10:save"},
      {"10:load 1", "10:load 1"},   {"10:load+1", "10:load+1"},
      {"10:pause", "10:pause"},     {"10fast_on", "10fast_on"},
      {"+10:rewind", "+10:rewind"}, {" 10:rewind", " 10:rewind"},
      {"10 :rewind", "10 :rewind"}, {"99999999999999999999:rewind", "99999999999999999999:rewind"},
      {"5:rewind;;6:rewind", ""},
  };
  for (const auto& c : cases) {
    std::vector<tessarine::AssistScriptEvent> events;
    std::string error;
    EXPECT_FALSE(tessarine::parse_assist_script(c.script, &events, &error)) << c.script;
    EXPECT_EQ(error, std::string("invalid Assist script event: ") + c.segment) << c.script;
  }
}

TEST(AssistScriptTest, PlaybackFiresDueEventsInScriptOrder) {
  std::vector<tessarine::AssistScriptEvent> events;
  std::string error;
  ASSERT_TRUE(tessarine::parse_assist_script("2:fast_on;2:save3;2:save4;3:fast_off;3:rewind;3:load2", &events,
                                             &error));
  tessarine::AssistScriptPlayback playback;
  std::vector<const tessarine::AssistScriptEvent*> applied;
  // The first step counts as pump 1, so events at pump 2 are not due yet.
  tessarine::AssistPumpRequests first;
  tessarine::assist_script_step(playback, events, &first, &applied);
  EXPECT_TRUE(applied.empty());
  tessarine::AssistPumpRequests second;
  tessarine::assist_script_step(playback, events, &second, &applied);
  EXPECT_EQ(applied.size(), 3u);
  EXPECT_TRUE(playback.fast_forward);
  EXPECT_EQ(second.save_slot, 4u);  // the later event of one kind wins
  EXPECT_FALSE(second.rewind);
  tessarine::AssistPumpRequests third;
  tessarine::assist_script_step(playback, events, &third, &applied);
  EXPECT_FALSE(playback.fast_forward);
  EXPECT_TRUE(third.rewind);
  EXPECT_EQ(third.load_slot, 2u);
  EXPECT_EQ(third.save_slot, 0u);
  // Steps append to the applied list: three events at pump 2 plus three at pump 3, so index 3 is
  // the first of the later group.
  ASSERT_EQ(applied.size(), 6u);
  EXPECT_EQ(applied[3]->action, "fast_off");
}

}  // namespace
