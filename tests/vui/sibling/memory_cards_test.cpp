// PlayStation memory cards (the blank image, the host's reading of a card, the preview), the multitap
// switches and the virtual stylus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vui/sibling/fake_media_host.h"
#include "vui/vui_test_support.h"

namespace {

using test_support::read_bytes;
using test_support::write_bytes;

namespace fs = std::filesystem;

// A frame is 128 bytes, and its last byte holds the XOR of the 127 before it. With 'M' and 'C'
// first and zeros after, that is 0x4D ^ 0x43 = 0x0E.
uint8_t frame_xor(const std::vector<uint8_t>& image, int frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= image[frame * 128 + i];
  return x;
}

TEST(VuiMemcardImage, BlankCardLayout) {
  test_support::TempFolder dir;
  const std::string path = dir.file("card.mcd");
  ASSERT_EQ(vui_memcard_create(path.c_str()), 0);
  const std::vector<uint8_t> card = read_bytes(path);
  // 131072 bytes are 1024 frames of 128, or 16 blocks of 8192.
  ASSERT_EQ(card.size(), 131072u);
  EXPECT_EQ(card[0], 'M');
  EXPECT_EQ(card[1], 'C');
  EXPECT_EQ(card[127], frame_xor(card, 0));
  EXPECT_TRUE(std::equal(card.begin(), card.begin() + 128, card.begin() + 63 * 128));  // frame 63 = frame 0
  // One directory frame for each of the 15 save blocks. 0xA0 marks the block as free, and 0xFFFF
  // in bytes 8 and 9 means that no block follows.
  for (int f = 1; f <= 15; ++f) {
    EXPECT_EQ(card[f * 128], 0xA0) << f;
    EXPECT_EQ(card[f * 128 + 8], 0xFF);
    EXPECT_EQ(card[f * 128 + 9], 0xFF);
    EXPECT_EQ(card[f * 128 + 10], 0x00);
    EXPECT_EQ(card[f * 128 + 127], frame_xor(card, f)) << f;
  }
  // The list of replaced sectors: four 0xFF bytes mean that the entry is unused.
  for (int f = 16; f <= 35; ++f) {
    EXPECT_EQ(card[f * 128 + 0], 0xFF);
    EXPECT_EQ(card[f * 128 + 3], 0xFF);
    EXPECT_EQ(card[f * 128 + 4], 0x00);
    EXPECT_EQ(card[f * 128 + 8], 0xFF);
    EXPECT_EQ(card[f * 128 + 127], frame_xor(card, f)) << f;
  }
  for (int f = 36; f <= 62; ++f) {
    EXPECT_TRUE(std::all_of(card.begin() + f * 128, card.begin() + (f + 1) * 128, [](uint8_t b) {
      return b == 0;
    })) << f;
  }
  // The 64 frames checked above fill the first 8192 bytes; everything after them is save data.
  EXPECT_TRUE(std::all_of(card.begin() + 8192, card.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // There was no earlier card, so there is nothing to back up.
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST(VuiMemcardImage, CreateReplacesACardOnlyAfterKeepingIt) {
  test_support::TempFolder dir;
  const std::string path = dir.file("card.mcd");
  const std::vector<uint8_t> saves = test_support::pattern(131072);
  // Patterned bytes make the old card distinct from a blank one, so the backup's content can be
  // compared.
  write_bytes(path, saves);
  ASSERT_EQ(vui_memcard_create(path.c_str()), 0);
  EXPECT_EQ(read_bytes(path + ".bak"), saves);
  EXPECT_EQ(read_bytes(path).size(), 131072u);

  // The backup cannot be written: the card stays.
  write_bytes(path, saves);
  fs::remove(path + ".bak");
  // A directory under the backup's name makes writing the backup fail. The create must then give
  // up before it touches the card.
  fs::create_directory(path + ".bak");
  EXPECT_EQ(vui_memcard_create(path.c_str()), -1);
  EXPECT_EQ(read_bytes(path), saves);

  EXPECT_EQ(vui_memcard_create(""), -1);
  EXPECT_EQ(vui_memcard_create(nullptr), -1);
  // A folder that cannot be made: a plain file stands in its place.
  test_support::write_text(dir.file("plain"), "x");
  EXPECT_EQ(vui_memcard_create(dir.file("plain/x.mcd").c_str()), -1);
}

// The member order matters: desc is made from host, so host has to be built first. Tests declare
// this before their model, which is therefore destroyed while host and desc still exist.
struct CardHost {
  test_support::TempFolder dir;
  test_support::FakeMediaHost host;
  vui_host_desc desc = host.desc("psx");
};

TEST(VuiMemcards, TheHostReadsEachCardAtInit) {
  CardHost h;
  h.host.memcard.valid = 1;
  h.host.memcard.blocks[0] = 1;
  // Any nonzero value counts as one used block, so this 9 adds one block and not nine.
  h.host.memcard.blocks[14] = 9;
  vui_settings s = {};
  std::strcpy(s.memcard_paths[0], "/cards/one.mcd");
  auto m = test_support::make_model(&h.desc, &s);
  EXPECT_EQ(h.host.memcard_calls, 1);  // slot 2 has no path
  EXPECT_EQ(h.host.memcard_paths.back(), "/cards/one.mcd");
  EXPECT_TRUE(h.host.zeroed_records);
  // Block n sets bit n: block 0 gives 0x0001 and block 14 gives 0x4000, together 0x4001.
  EXPECT_EQ(vui_memcard_flags(m.get(), 0), 0x4001);
  EXPECT_EQ(vui_memcard_blocks_used(m.get(), 0), 2);
  EXPECT_EQ(m->sibling.memcard_has_data[0], 1);
  EXPECT_EQ(vui_memcard_flags(m.get(), 1), 0);  // the host reads cards: no preview
  // There are two slots, 0 and 1; an index past them reads as empty.
  EXPECT_EQ(vui_memcard_flags(m.get(), 2), 0);

  // When the host cannot read the new card, the flags of the previous one must not remain.
  h.host.memcard_answer = 0;
  vui_memcard_set_path(m.get(), 0, "/cards/broken.mcd");
  EXPECT_EQ(m->sibling.memcard_loaded[0], 0);
  EXPECT_EQ(vui_memcard_flags(m.get(), 0), 0);
}

TEST(VuiMemcards, WithoutAHostCallbackCardsShowThePreviewUntilCreated) {
  CardHost h;
  // Removed before the model is made, because cards are already read at init.
  h.desc.memory_card_callback = nullptr;
  auto m = test_support::make_model(&h.desc);
  // The preview shows three used blocks in the first slot and two in the second.
  EXPECT_EQ(vui_memcard_blocks_used(m.get(), 0), 3);
  EXPECT_EQ(vui_memcard_blocks_used(m.get(), 1), 2);
  const std::string path = h.dir.file("new.mcd");
  vui_memcard_new(m.get(), 1, path.c_str());
  EXPECT_STREQ(m->settings.memcard_paths[1], path.c_str());
  // The fresh mark is what turns the preview off: a card just created is known to be empty without
  // a host to read it.
  EXPECT_EQ(m->sibling.memcard_fresh[1], 1);
  EXPECT_EQ(vui_memcard_blocks_used(m.get(), 1), 0);
  // Browsing to a card clears the fresh mark: the preview is back without a host to read it.
  vui_memcard_set_path(m.get(), 1, path.c_str());
  EXPECT_EQ(vui_memcard_blocks_used(m.get(), 1), 2);

  // A card that cannot be written changes nothing; nor do bad slots and paths.
  test_support::write_text(h.dir.file("plain"), "x");
  vui_memcard_new(m.get(), 0, h.dir.file("plain/x.mcd").c_str());
  // The path is good here, so the slot number is the only reason to refuse.
  vui_memcard_new(m.get(), 2, path.c_str());
  vui_memcard_new(m.get(), 0, "");
  EXPECT_STREQ(m->settings.memcard_paths[0], "");
  EXPECT_EQ(m->sibling.memcard_fresh[0], 0);
}

TEST(VuiMemcards, EnabledToggle) {
  CardHost h;
  auto m = test_support::make_model(&h.desc);
  vui_memcard_toggle(m.get(), 1);
  EXPECT_EQ(m->settings.memcard_enabled[1], 1);
  vui_memcard_toggle(m.get(), 1);
  EXPECT_EQ(m->settings.memcard_enabled[1], 0);
  // No such slot; the call just has to return.
  vui_memcard_toggle(m.get(), 5);
}

TEST(VuiMultitap, OfferedToPlayStationTitlesOfMoreThanTwoPlayers) {
  struct Case {
    const char* system;
    int32_t players;
    int32_t per_player;
    int32_t default_pad;
    bool offered;
    bool analog;
  };
  // The multitap needs "psx" and more than two players. Its analog switch needs, besides that, a
  // nonzero per-player flag or default pad type 1: with 4 players, flag 0 and pad type 2 it is not
  // offered, while pad type 1 brings it back.
  const Case cases[] = {
      {"psx", 4, 1, 2, true, true},   {"psx", 4, 0, 2, true, false},   {"psx", 4, 0, 1, true, true},
      {"psx", 2, 1, 0, false, false}, {"snes", 4, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    CardHost h;
    vui_host_desc d = h.host.desc(c.system);
    d.players = c.players;
    d.ports_per_player_flags[0] = c.per_player;
    d.ports_per_player_flags[1] = c.per_player;
    d.default_pad_type = c.default_pad;
    auto m = test_support::make_model(&d);
    EXPECT_EQ(vui_multitap_offered(m.get()), c.offered) << c.system << c.players;
    EXPECT_EQ(vui_multitap_analog_offered(m.get()), c.analog) << c.system << c.players << c.per_player;
    // Where the switch is not offered, the toggle must leave the setting at 0.
    vui_multitap_analog_toggle(m.get());
    EXPECT_EQ(vui_multitap_analog_on(m.get()), c.analog);
    EXPECT_EQ(m->settings.multitap_analog, c.analog ? 1 : 0);
  }
}

TEST(VuiMultitap, SwitchingOffMovesTheSelectedPlayerToTheLastSeat) {
  CardHost h;
  h.desc.players = 5;
  auto m = test_support::make_model(&h.desc);
  // The title allows five players, but without the multitap there are two seats.
  EXPECT_EQ(vui_seat_count(m.get()), 2);
  vui_multitap_toggle(m.get());
  EXPECT_TRUE(vui_multitap_on(m.get()));
  EXPECT_EQ(vui_seat_count(m.get()), 5);
  // Players count from 0, so 3 is the fourth seat. With two seats left, the last valid index is 1.
  m->current_player = 3;
  vui_multitap_toggle(m.get());
  EXPECT_FALSE(vui_multitap_on(m.get()));
  EXPECT_EQ(m->current_player, 1);
}

TEST(VuiStylus, ToggleWhenOffered) {
  CardHost h;
  vui_host_desc nds = h.host.desc("nds");
  auto m = test_support::make_model(&nds);
  ASSERT_TRUE(vui_stylus_offered(m.get()));
  // The setting has three values: 0 for untouched, 1 for on and -1 for off. Toggling from 0
  // therefore gives -1, and the next toggle gives 1, not 0.
  EXPECT_TRUE(vui_stylus_on(m.get()));  // 0 is on
  vui_stylus_toggle(m.get());
  EXPECT_EQ(m->settings.stylus, -1);
  vui_stylus_toggle(m.get());
  EXPECT_EQ(m->settings.stylus, 1);
  auto psx = test_support::make_model(&h.desc);
  vui_stylus_toggle(psx.get());
  EXPECT_EQ(psx->settings.stylus, 0);
  // The same 0 reads as off here, because the title does not offer a stylus.
  EXPECT_FALSE(vui_stylus_on(psx.get()));
}

TEST(VuiSiblingSections, InputAndSaveVisibility) {
  CardHost h;
  // Collects the ids of the sections a page shows, so visibility can be tested by counting a name.
  auto ids = [](const vui_model* m, int32_t page) {
    std::vector<std::string> out;
    for (const vui_section* row : vui_page_sections(m, page, -1)) out.push_back(row->id);
    return out;
  };
  auto two = test_support::make_model(&h.desc);
  const auto settings = ids(two.get(), VUI_PAGE_SETTINGS);
  EXPECT_EQ(std::count(settings.begin(), settings.end(), "input"), 0);
  const auto dash = ids(two.get(), VUI_PAGE_DASHBOARD);
  EXPECT_EQ(std::count(dash.begin(), dash.end(), "save"), 1);
  // Offering the stylus is enough to bring the input section into a PlayStation title's settings.
  // A second model is made so that it starts from the changed description.
  h.desc.offer_stylus = 1;
  auto stylus = test_support::make_model(&h.desc);
  const auto with = ids(stylus.get(), VUI_PAGE_SETTINGS);
  EXPECT_EQ(std::count(with.begin(), with.end(), "input"), 1);
}

}  // namespace
