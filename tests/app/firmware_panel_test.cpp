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
  // Each file named as the list would name it, not by its path.
  const std::string report = "b.upd: '=' is not a valid integer value\nCannot open file c.upd";
  start_sim({.device_code = 0, .version = {0, 0}});
  TForm1& f = connected_form();
  EXPECT_EQ(host_.messages, Texts{report});
  EXPECT_EQ(ui().fw_lst_av_vers.items, Texts{"1.0"}) << "the others are listed all the same";
  EXPECT_EQ(ui().fw_lst_av_vers.item_index, 0);
  EXPECT_TRUE(ui().fw_but_upd.enabled);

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
  EXPECT_EQ(host_.messages.back(), "b.upd: '=' is not a valid integer value");
  sim().set_faults({.no_device = true});
  f.TimerMyTimer();
  sim().set_faults({});
  f.TimerMyTimer();
  EXPECT_EQ(host_.messages.size(), 4u);
  EXPECT_EQ(host_.messages.back(), "b.upd: '=' is not a valid integer value");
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

}  // namespace
}  // namespace kolva::testing
