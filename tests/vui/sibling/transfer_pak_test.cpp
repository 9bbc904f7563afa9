// The transfer pak: the kind of each port, the cartridge and save paths and the host's reading of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vui/sibling/fake_media_host.h"
#include "vui/vui_test_support.h"

namespace {

// Checks how a port's pak kind follows from the stored kind and the cartridge path, and when the
// host is asked to read a cartridge. The fake host answers with the title and save text set here,
// and records each call with its paths. Tests adjust desc or the settings first and then build the
// model, since building it already reads the cartridges.
struct PakHost {
  test_support::FakeMediaHost host;
  vui_host_desc desc = host.desc("n64");
  PakHost() {
    desc.players = 4;
    std::strcpy(host.tpak.title, "POKEMON RED");
    std::strcpy(host.tpak.save_text, "Save 32 KB");
    host.tpak.icon_kind = 2;
  }
};

TEST(VuiTransferPak, KindOfAPort) {
  PakHost h;
  // Each port covers one case: 0 without a cartridge gives none, 3 counts as a transfer pak, -1
  // stays none despite a cartridge, and 0 with a cartridge gives a transfer pak.
  vui_settings s = {};
  s.pak_kind[0] = 0;
  s.pak_kind[1] = 3;
  s.pak_kind[2] = -1;
  std::strcpy(s.tpak_cart_paths[2], "/gb/red.gb");
  s.pak_kind[3] = 0;
  std::strcpy(s.tpak_cart_paths[3], "/gb/blue.gb");
  auto m = test_support::make_model(&h.desc, &s);
  ASSERT_EQ(vui_pak_port_count(m.get()), 4);
  EXPECT_EQ(vui_pak_kind_of_port(m.get(), 0), 0);
  EXPECT_EQ(vui_pak_kind_of_port(m.get(), 1), 1);
  EXPECT_EQ(vui_pak_kind_of_port(m.get(), 2), 0);
  EXPECT_EQ(vui_pak_kind_of_port(m.get(), 3), 1);
  // Ports 4 and -1 lie just outside the four and must answer 0.
  EXPECT_EQ(vui_pak_kind_of_port(m.get(), 4), 0);
  EXPECT_EQ(vui_pak_kind_of_port(m.get(), -1), 0);
  // Init read the cartridges of every port that has one.
  EXPECT_EQ(h.host.tpak_calls, 2);
  EXPECT_EQ(h.host.tpak_saves.back(), "(none)");
  EXPECT_TRUE(m->sibling.tpak_loaded[3]);
  EXPECT_STREQ(m->sibling.tpak_info[3].title, "POKEMON RED");

  vui_pak_kind_toggle(m.get(), 0);
  EXPECT_EQ(m->settings.pak_kind[0], 1);
  vui_pak_kind_toggle(m.get(), 0);
  // Switching off stores -1, not 0, because 0 would turn back into a transfer pak as soon as a
  // cartridge path is present.
  EXPECT_EQ(m->settings.pak_kind[0], -1);
  EXPECT_STREQ(vui_pak_kinds[0].name, "None");
  EXPECT_STREQ(vui_pak_kinds[1].name, "Transfer Pak");
}

TEST(VuiTransferPak, CartridgeSaveAndRemove) {
  PakHost h;
  auto m = test_support::make_model(&h.desc);
  EXPECT_FALSE(vui_tpak_visible(m.get()));
  vui_tpak_cart_set(m.get(), 1, "/gb/red.gb");
  EXPECT_EQ(m->settings.pak_kind[1], 1);
  EXPECT_TRUE(vui_tpak_visible(m.get()));
  EXPECT_EQ(h.host.tpak_carts.back(), "/gb/red.gb");
  vui_tpak_save_set(m.get(), 1, "/gb/red.srm");
  // Choosing a save asks the host again, this time with the new save path.
  EXPECT_EQ(h.host.tpak_saves.back(), "/gb/red.srm");
  EXPECT_TRUE(h.host.zeroed_records);

  vui_tpak_cart_remove(m.get(), 1);
  EXPECT_STREQ(m->settings.tpak_cart_paths[1], "");
  EXPECT_STREQ(m->settings.tpak_save_paths[1], "");
  // Removal goes back to 0, the undecided state, rather than the explicit -1.
  EXPECT_EQ(m->settings.pak_kind[1], 0);
  EXPECT_FALSE(m->sibling.tpak_loaded[1]);
  // Taken after the removal, so the check below counts only the refused cartridge's single call.
  const int calls = h.host.tpak_calls;
  // A refused cartridge stays unloaded.
  h.host.tpak_answer = 0;
  vui_tpak_cart_set(m.get(), 0, "/gb/bad.gb");
  EXPECT_FALSE(m->sibling.tpak_loaded[0]);
  EXPECT_EQ(h.host.tpak_calls, calls + 1);
}

TEST(VuiTransferPak, PortsBeyondTheCountAreIgnored) {
  PakHost h;
  // Must be set before the model is built. Ports 2 and 3 still have slots in the settings arrays,
  // so the checks below can read them to prove that nothing was stored.
  h.desc.players = 2;
  auto m = test_support::make_model(&h.desc);
  ASSERT_EQ(vui_pak_port_count(m.get()), 2);
  vui_tpak_cart_set(m.get(), 2, "/gb/red.gb");
  vui_tpak_save_set(m.get(), 3, "/gb/red.srm");
  vui_pak_kind_toggle(m.get(), 2);
  EXPECT_STREQ(m->settings.tpak_cart_paths[2], "");
  EXPECT_STREQ(m->settings.tpak_save_paths[3], "");
  EXPECT_EQ(m->settings.pak_kind[2], 0);
  EXPECT_EQ(h.host.tpak_calls, 0);
  // A path too long for the field is not stored cut.
  vui_tpak_cart_set(m.get(), 0, ("/" + std::string(600, 'g')).c_str());
  // The path has 601 characters; the field stays empty instead of holding its beginning.
  EXPECT_STREQ(m->settings.tpak_cart_paths[0], "");
}

}  // namespace
