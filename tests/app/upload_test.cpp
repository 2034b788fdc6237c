// The firmware upload against a simulated device: what goes on the wire and
// how each ending leaves the window.
#include <algorithm>

#include "app_fixture.h"
#include "device_table.h"
#include "package_maker.h"
#include "upload_journal.h"

namespace kolva::testing {
namespace {

// Packages made for tests hold the whole image of every device of the table.
static_assert(std::ranges::all_of(kDevices, [](const DeviceInfo& d) {
  return d.image_blocks == kImageBlocks;
}));

class UploadTest : public AppTest {
 protected:
  // A connected device on the firmware panel with `file` listed and selected.
  TForm1& ready(const std::string& file, const PackageText& package, sim::Options options = {}) {
    write_file(file, package_text(package));
    start_sim(std::move(options));
    TForm1& f = connected_form();
    f.mn_fw_loadClick();
    sim().clear_log();
    return f;
  }

  std::vector<std::string> block_frames() { return sim().commands("F"); }
  std::vector<std::string> reads() { return sim().commands("R"); }

  void expect_restored(bool button) {
    EXPECT_FALSE(ui().upload_running);
    EXPECT_TRUE(ui().TimerMy.enabled);
    EXPECT_FALSE(ui().ProgressBar.visible);
    EXPECT_TRUE(ui().fw_lst_av_vers.enabled);
    EXPECT_TRUE(ui().N1.enabled && ui().N8.enabled && ui().N6.enabled);
    EXPECT_EQ(ui().fw_but_upd.enabled, button);
  }
};

TEST_F(UploadTest, FullImageGoesTwiceThenVersionAndSettingsAreRead) {
  TForm1& f = ready("a.upd", {}, {.version_after_upload = sim::VersionPair{2, 1}});
  int max_position = 0;
  host_.on_changed = [&](const FormState& s) {
    if (s.ProgressBar.visible) {
      EXPECT_EQ(s.ProgressBar.max, kImageBlocks);
      max_position = std::max(max_position, s.ProgressBar.position);
    }
    EXPECT_TRUE(s.upload_running || !s.ProgressBar.visible);
  };
  f.fw_but_updClick();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(block_frames().size(), 194u);
  const std::vector<Block> twice = both_passes(test_image());
  EXPECT_EQ(sim().accepted_blocks(), twice);
  EXPECT_EQ(reads(), kAfterUpload);
  EXPECT_EQ(max_position, kImageBlocks);
  EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "2.1");
  EXPECT_TRUE(ui().mn_settings.enabled);
  EXPECT_EQ(visible_panel(ui()), PANEL_FIRMWARE) << "the panel stays";
  expect_restored(true);

  sim().clear_log();
  f.TimerMyTimer();
  EXPECT_EQ(commands(), kIdentify)
      << "the first tick after an upload does not identify the device again";
}

// The format's worked example holds one whole block: a reader takes it, but
// the device needs 97, so nothing is sent.
TEST_F(UploadTest, WorkedExampleIsNoWholeImageAndIsNotSent) {
  TForm1& f = ready("a.upd", {});
  write_file("a.upd", kWorkedExample);
  f.fw_but_updClick();
  EXPECT_EQ(host_.messages, std::vector<std::string>{
                                "В файле обновления 1 блок вместо 97, нужных устройству: a.upd"});
  EXPECT_TRUE(block_frames().empty());
  EXPECT_EQ(reads(), kAfterUpload);
  expect_restored(false);
}

TEST_F(UploadTest, BlockAcknowledgedAtTheTenthAttemptGoesOn) {
  TForm1& f =
      ready("a.upd", {},
            {.faults = {.reject_block = {{1, 9}}}, .version_after_upload = sim::VersionPair{1, 4}});
  f.fw_but_updClick();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(block_frames().size(), 194u + 9u);
  expect_restored(true);
}

// Every block acknowledged, yet the device still reports the version it had:
// the upload did not take, and the window says so where a success says
// nothing, while the bar still stands; the journal keeps the record. A
// package of the version the device already runs is a success when the
// device reports it again, and so is any new version.
TEST_F(UploadTest, AnUploadTheDeviceDidNotTakeIsTold) {
  struct Case {
    const char* package;
    std::optional<sim::VersionPair> after;  // nothing: the device keeps 1.3
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"1.4",
       std::nullopt,
       {"Прошивка не обновилась: после обновления устройство сообщает версию 1.3, а в пакете "
        "версия 1.4. Запустите это же обновление еще раз."}},
      {"1.3", std::nullopt, {}},
      {"1.4", sim::VersionPair{1, 4}, {}},
      {"1.4", sim::VersionPair{2, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    TForm1& f = ready("a.upd", {.version = c.package}, {.version_after_upload = c.after});
    host_.on_message = [&](const std::string&) {
      EXPECT_TRUE(ui().ProgressBar.visible) << "the bar stays while the box is up";
    };
    f.fw_but_updClick();
    EXPECT_EQ(host_.messages, c.messages);
    EXPECT_EQ(without_repeats(sim().accepted_blocks()), both_passes(test_image()));
    EXPECT_EQ(reads(), kAfterUpload);
    expect_restored(true);
    std::ostringstream warnings;
    const std::optional<JournalEntry> kept =
        UploadJournal(state_dir(), warnings).load(sim().port());
    EXPECT_EQ(kept.has_value(), !c.messages.empty()) << "kept while the upload did not take";
    host_.messages.clear();
    host_.on_message = nullptr;
    form_.reset();
  }
}

TEST_F(UploadTest, AnUploadTheDeviceDidNotTakeIsToldInEnglish) {
  TForm1& f = ready("a.upd", {.version = "1.5"});
  ASSERT_TRUE(f.user_clicks("mn_language"));
  f.fw_but_updClick();
  EXPECT_EQ(host_.messages,
            std::vector<std::string>{
                "The firmware did not change: after the update the device reports version 1.3, "
                "but the package holds version 1.5. Run the same update again."});
}

TEST_F(UploadTest, TenFailuresEndWithConnectionError) {
  TForm1& f = ready("a.upd", {}, {.faults = {.reject_block = {{1, 10}}}});
  host_.on_message = [&](const std::string&) {
    EXPECT_TRUE(ui().ProgressBar.visible) << "the bar stays while the box is up";
  };
  f.fw_but_updClick();
  EXPECT_EQ(host_.messages, std::vector<std::string>{"Ошибка подключения!"});
  EXPECT_EQ(block_frames().size(), 1u + 10u);
  EXPECT_EQ(reads(), kAfterUpload);
  expect_restored(false);
}

// The image is read and checked once, at the click: whatever becomes of the
// file during the upload, both passes send exactly the blocks checked then.
TEST_F(UploadTest, FileChangedDuringTheUploadDoesNotReachTheDevice) {
  const std::vector<std::function<void()>> changes = {
      [&] { std::filesystem::remove(dir_ / "a.upd"); },
      [&] { write_file("a.upd", package_text({.device = 'I', .blocks = 5})); },
  };
  for (const auto& change : changes) {
    TForm1& f = ready("a.upd", {}, {.version_after_upload = sim::VersionPair{1, 4}});
    bool changed = false;
    host_.on_changed = [&](const FormState& s) {
      if (!changed && s.ProgressBar.position == 1) {
        change();
        changed = true;
      }
    };
    f.fw_but_updClick();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(host_.messages.empty());
    const std::vector<Block> twice = both_passes(test_image());
    EXPECT_EQ(sim().accepted_blocks(), twice);
    expect_restored(true);
    host_.on_changed = nullptr;
    form_.reset();
  }
}

TEST_F(UploadTest, CardOrEmptyDeviceGetsTheCatalogueRebuilt) {
  for (const sim::VersionPair after : {sim::VersionPair{0, 0}, sim::VersionPair{1, 0}}) {
    const std::uint8_t code = after.major == 0 ? 'H' : 'F';
    write_file("b.upd", package_text({.device = code, .version = "3.0"}));
    TForm1& f = ready("a.upd", {.device = code},
                      {.device_code = code, .version = {0, 0}, .version_after_upload = after});
    ASSERT_EQ(ui().fw_lst_av_vers.items.size(), 2u);
    ASSERT_TRUE(f.user_picks("fw_lst_av_vers", 1));
    std::filesystem::remove(dir_ / "a.upd");
    f.fw_but_updClick();
    EXPECT_FALSE(ui().mn_settings.enabled);
    EXPECT_EQ(ui().fw_lst_av_vers.items, std::vector<std::string>{"3.0"}) << "rebuilt";
    EXPECT_EQ(ui().fw_lst_av_vers.item_index, 0);
    expect_restored(true);
    form_.reset();
  }
}

TEST_F(UploadTest, BadPackagesSendNothingAndRestoreTheWindow) {
  std::string good = package_text({});
  // A download stopped part-way: 48 whole blocks and part of the next.
  const std::string cut = cut_after_blocks(good, 48);
  const std::size_t first_data = good.find("[Hex]\r\n") + 7;
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // shown as a box and taking the open-failure ending
    std::string error;    // raised, ending the handler
  };
  const Case cases[] = {
      {"no marker", "t\r\nDevice=72\r\nVersion=1.4\r\nx\r\n[HEX]\r\n0011223344556677\r\n",
       "В файле обновления нет прошивки: a.upd", ""},
      {"data line not hex", std::string(good).replace(first_data + 18 * 3, 2, "ZZ"),
       "Файл обновления поврежден: a.upd, строка 9", ""},
      {"version without minor part", "t\r\nDevice=72\r\nVersion=1\r\nx\r\n[Hex]\r\n1\r\n", "",
       "'' is not a valid integer value"},
      {"fewer than 3 lines", "t\r\nDevice=72\r\n", "", "List index out of bounds (2)"},
      {"package for another device", package_text({.device = 'I'}),
       "Файл обновления не подходит к устройству: a.upd", ""},
      {"cut short", cut, "В файле обновления 48 блоков вместо 97, нужных устройству: a.upd", ""},
      {"one block too many", package_text({.blocks = 98}),
       "В файле обновления 98 блоков вместо 97, нужных устройству: a.upd", ""},
      {"data line of 99 characters",
       std::string(good).insert(first_data + 18 * 2 + 16, std::string(83, '0')),
       "Файл обновления поврежден: a.upd, строка 8", ""},
      {"file gone", "", "", "Cannot open file a.upd"},
      {"device line not a number", "t\r\nDevice = 72\r\nVersion=1.4\r\nx\r\n[Hex]\r\n", "",
       "'=' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    TForm1& f = ready("a.upd", {});
    write_file("a.upd", c.text);
    if (c.text.empty()) std::filesystem::remove(dir_ / "a.upd");
    host_.messages.clear();
    std::string error;
    try {
      f.fw_but_updClick();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_TRUE(block_frames().empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(host_.messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.what;
    expect_restored(false);
    form_.reset();
  }
}

TEST_F(UploadTest, AnErrorMidUploadStillGivesTheWindowBack) {
  TForm1& f = ready("a.upd", {}, {.faults = {.reject_block = {{1, 10}}}});
  host_.on_message = [](const std::string&) { throw std::runtime_error("box failed"); };
  EXPECT_THROW(f.fw_but_updClick(), std::runtime_error);
  EXPECT_TRUE(ui().TimerMy.enabled);
  EXPECT_FALSE(ui().upload_running);
  EXPECT_FALSE(ui().ProgressBar.visible);
  EXPECT_TRUE(ui().fw_lst_av_vers.enabled && ui().N1.enabled && ui().N8.enabled && ui().N6.enabled);
}

TEST_F(UploadTest, NoSelectionIsAnErrorThatRestoresTheWindow) {
  TForm1& f = ready("a.upd", {});
  ASSERT_TRUE(f.user_picks("fw_lst_av_vers", -1)) << "the list shows none selected";
  EXPECT_EQ(ui().fw_lst_av_vers.item_index, -1);
  std::string error;
  try {
    f.fw_but_updClick();
  } catch (const PlatformError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "List index out of bounds (-1)");
  EXPECT_TRUE(block_frames().empty());
  expect_restored(false);
}

// Each ending gives the window back in its own order: a failed upload hides
// the bar and enables the list and the menus before it reads the version and
// the settings again; a successful one reads first.
TEST_F(UploadTest, EachEndingGivesTheWindowBackInItsOrder) {
  struct Case {
    const char* what;
    sim::Faults faults;
    std::optional<PackageText> replaced_by;  // the file after the catalogue listed it
    std::size_t reads_before;                // reads when the menus come back
  };
  const Case cases[] = {
      {"success", {}, std::nullopt, kAfterUpload.size()},
      {"a block fails", {.reject_block = {{1, 10}}}, std::nullopt, 0},
      {"the package is refused", {}, PackageText{.device = 'I'}, 0},
  };
  for (const Case& c : cases) {
    TForm1& f = ready("a.upd", {}, {.faults = c.faults});
    if (c.replaced_by) write_file("a.upd", package_text(*c.replaced_by));
    std::optional<std::size_t> reads_at_give_back;
    bool greyed = false;
    host_.on_changed = [&](const FormState& s) {
      greyed = greyed || !s.N6.enabled;
      if (reads_at_give_back || !greyed || !s.N6.enabled) return;
      EXPECT_FALSE(s.ProgressBar.visible) << c.what;
      EXPECT_TRUE(s.fw_lst_av_vers.enabled && s.N1.enabled && s.N8.enabled) << c.what;
      reads_at_give_back = reads().size();
    };
    f.fw_but_updClick();
    host_.on_changed = nullptr;
    EXPECT_EQ(reads_at_give_back, c.reads_before) << c.what;
    EXPECT_EQ(reads(), kAfterUpload) << c.what;
    form_.reset();
  }
}

// A click counts for the state the user saw: one queued behind the upload
// that greyed its control, its list or its menu is dropped, even though the
// upload has given them back by the time its turn comes.
TEST_F(UploadTest, ActionsQueuedBehindTheUploadAreDropped) {
  TForm1& f = ready("a.upd", {});
  const std::uint64_t seen = ui().revision;
  ASSERT_TRUE(f.user_clicks("fw_but_upd", seen));
  ASSERT_TRUE(ui().fw_but_upd.enabled && ui().N8.enabled) << "given back after the upload";
  EXPECT_FALSE(f.user_clicks("fw_but_upd", seen)) << "a double click uploads once";
  EXPECT_FALSE(f.user_picks("fw_lst_av_vers", 0, seen));
  EXPECT_FALSE(f.user_clicks("mn_fw_load", seen)) << "under the greyed \"Режим\"";
  EXPECT_FALSE(f.user_clicks("mn_about", seen)) << "under the greyed \"Помощь\"";
  EXPECT_EQ(block_frames().size(), 194u);

  // What the user sees now counts.
  EXPECT_TRUE(f.user_clicks("mn_about", ui().revision));
  EXPECT_EQ(visible_panel(ui()), PANEL_ABOUT);
}

// From its first instant, before any of it is drawn, the upload keeps the
// window open; once the window has agreed to close, no upload begins.
TEST_F(UploadTest, TheWindowCannotCloseUnderAnUpload) {
  TForm1& f = ready("a.upd", {});
  std::optional<std::optional<std::string>> at_first_change;
  host_.on_changed = [&](const FormState&) {
    if (!at_first_change) at_first_change = gate_->request_close();
  };
  f.fw_but_updClick();
  host_.on_changed = nullptr;
  ASSERT_TRUE(at_first_change);
  EXPECT_EQ(*at_first_change, std::optional<std::string>(kUploadRunningRefusal));
  EXPECT_FALSE(gate_->upload_running());
  EXPECT_EQ(block_frames().size(), 194u);

  EXPECT_EQ(gate_->request_close(), std::nullopt) << "no upload runs now";
  sim().clear_log();
  const FormState before = ui();
  f.fw_but_updClick();
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(ui() == before);
}

}  // namespace
}  // namespace kolva::testing
