// The firmware panel's catalogue as the window builds it: the packages it
// cannot take are told in one box, once for each build that the user or a
// new identification asked for, never on every tick.
#include "app_fixture.h"
#include "package_maker.h"

namespace kolva::testing {
namespace {

using FirmwarePanelTest = AppTest;
using Texts = std::vector<std::string>;

TEST_F(FirmwarePanelTest, SkippedPackagesAreToldOnceABuildNotOnEveryTick) {
  // A device at code 0 with firmware 0.0 is identified, and the catalogue
  // built, on every tick.
  write_file("a.upd", package_text({.device = 0, .version = "1.0"}));
  write_file("b.upd", "t\r\nDevice = 0\r\nVersion=1.1\r\nx\r\n[Hex]\r\ny\r\n");
  write_file("short.upd", "t\r\nDevice=0\r\n");
  std::filesystem::create_directory(dir_ / "c.upd");
  // Each file named as the list would name it, not by its path; the window
  // speaks English here. No image size is known for code 0, so the update
  // would send a.upd nothing: it is named rather than listed.
  const std::string report =
      "b.upd: '=' is not a valid integer value\nCannot open file c.upd\n"
      "This device's firmware size is unknown: a.upd";
  start_sim({.device_code = 0, .version = {0, 0}});
  record_port(sim().port());
  write_file("KVAT.ini", read_file("KVAT.ini") + "Language=en\r\n");
  make_form();
  form().FormCreate();
  form().TimerMyTimer();
  TForm1& f = form();
  EXPECT_EQ(host_.messages, Texts{report});
  EXPECT_EQ(ui().fw_lst_av_vers.items, Texts{});
  EXPECT_FALSE(ui().fw_but_upd.enabled);

  f.TimerMyTimer();
  f.TimerMyTimer();
  EXPECT_EQ(host_.messages.size(), 1u) << "the same build again on each tick says nothing";

  f.mn_fw_loadClick();
  EXPECT_EQ(host_.messages, (Texts{report, report})) << "the user's own build tells them";
  f.TimerMyTimer();
  EXPECT_EQ(host_.messages.size(), 2u);

  // What changed is told at once; the device gone and back is told afresh.
  std::filesystem::remove(dir_ / "c.upd");
  f.TimerMyTimer();
  EXPECT_EQ(
      host_.messages.back(),
      "b.upd: '=' is not a valid integer value\nThis device's firmware size is unknown: a.upd");
  sim().set_faults({.no_device = true});
  f.TimerMyTimer();
  sim().set_faults({});
  f.TimerMyTimer();
  EXPECT_EQ(host_.messages.size(), 4u);
  EXPECT_EQ(
      host_.messages.back(),
      "b.upd: '=' is not a valid integer value\nThis device's firmware size is unknown: a.upd");
}

TEST_F(FirmwarePanelTest, NothingIsToldWhenEveryPackageCouldBeRead) {
  write_file("a.upd", package_text({.device = 'F', .version = "1.0"}));
  write_file("other.upd", package_text({.device = 'H'}));
  write_file("short.upd", "t\r\nDevice=x\r\n");
  start_sim({.device_code = 'F'});
  TForm1& f = connected_form();
  f.mn_fw_loadClick();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(ui().fw_lst_av_vers.items, Texts{"1.0"});
}

// Two packages of one version look alike in the list: each item names the
// file it comes from, for a view to show on pointing.
TEST_F(FirmwarePanelTest, EachListedVersionNamesItsFile) {
  write_file("b.upd", package_text({.device = 'F', .version = "1.0"}));
  write_file("a copy.upd", package_text({.device = 'F', .version = "1.0"}));
  write_file("c.upd", package_text({.device = 'F', .version = "1.1"}));
  start_sim({.device_code = 'F'});
  TForm1& f = connected_form();
  f.mn_fw_loadClick();
  EXPECT_EQ(ui().fw_lst_av_vers.items, (Texts{"1.0", "1.0", "1.1"}));
  EXPECT_EQ(ui().fw_lst_av_vers.hints, (Texts{"a copy.upd", "b.upd", "c.upd"}));

  std::filesystem::remove(dir_ / "b.upd");
  f.mn_fw_loadClick();
  EXPECT_EQ(ui().fw_lst_av_vers.hints, (Texts{"a copy.upd", "c.upd"}))
      << "built anew, not added to";
}

// The list offers only what the update would send, and the box names each
// package left out with its reason, in the window's language.
TEST_F(FirmwarePanelTest, PackagesTheUpdateWouldRefuseAreNamedNotListed) {
  write_file("a.upd", package_text({.version = "1.0"}));
  write_file("b.upd", package_text({.version = "1.1", .blocks = 1}));
  std::string damaged = package_text({.version = "1.2"});
  damaged.replace(damaged.find("[Hex]") + 7 + 18 * 3, 2, "ZZ");
  write_file("c.upd", damaged);
  write_file("d.upd", cut_after_blocks(package_text({.version = "1.3"}), 96));
  write_file("e.upd", "t\r\nDevice=72\r\nVersion=1.5\r\nx\r\n[Hex]\r\nnot hex\r\n");
  struct Case {
    Language language;
    std::string report;
  };
  const Case cases[] = {
      {Language::kRussian,
       "В файле обновления 1 блок вместо 97, нужных устройству: b.upd\n"
       "Файл обновления поврежден: c.upd, строка 9\n"
       "В файле обновления 96 блоков вместо 97, нужных устройству: d.upd\n"
       "В файле обновления нет прошивки: e.upd"},
      {Language::kEnglish,
       "The update file holds 1 block instead of the 97 the device needs: b.upd\n"
       "The update file is damaged: c.upd, line 9\n"
       "The update file holds 96 blocks instead of the 97 the device needs: d.upd\n"
       "The update file holds no firmware: e.upd"},
  };
  start_sim();
  for (const Case& c : cases) {
    TForm1& f = connected_form();
    if (ui().language != c.language) f.mn_language_click();
    host_.messages.clear();
    f.mn_fw_loadClick();
    EXPECT_EQ(host_.messages, Texts{c.report});
    EXPECT_EQ(ui().fw_lst_av_vers.items, Texts{"1.0"}) << "the others are listed all the same";
    EXPECT_EQ(ui().fw_lst_av_vers.item_index, 0);
    EXPECT_TRUE(ui().fw_but_upd.enabled);
  }
}

}  // namespace
}  // namespace kolva::testing
