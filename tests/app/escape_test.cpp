// The window's boxes and status line show names and values from outside the
// tool (files' and ports' names, what packages and settings files hold)
// escaped: a control character is shown as \e or \n, so none starts a forged
// line in a box, and a mark that reorders text as \u202E, so no name reads
// other than it is.
#include <filesystem>
#include <functional>

#include "app_fixture.h"
#include "package_maker.h"
#include "settings_table.h"

namespace kolva::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHostile = "x\x1b[2J\nforged";
const std::string kShown = "x\\e[2J\\nforged";
// A name that shows reversed after its U+202E: read as "rtl-nosj.exe.json".
const std::string kReordering =
    "rtl-\xE2\x80\xAE"
    "exe.nosj\xE2\x80\xAC";
const std::string kReorderingShown = "rtl-\\u202Eexe.nosj\\u202C";

// Whether `text` holds a mark or embedding that reorders what follows it.
bool reorders(const std::string& text) {
  for (const char* mark : {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA",
                           "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                           "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

class EscapeTest : public AppTest {
 protected:
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  const std::string& last_message() const { return host_.messages.back(); }
};

TEST_F(EscapeTest, BoxesAndTheStatusLineShowNamesEscaped) {
  struct Case {
    const char* source;
    std::function<std::string()> shows;  // acts, then gives what the window shows
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a settings file that is none",
       [&] {
         write_file(kHostile + ".json", "not a settings file\n");
         start_sim();
         connected_form().load_settings_from(dir_ / (kHostile + ".json"));
         return last_message();
       },
       at(kShown + ".json")},
      {"a settings file whose name reorders itself",
       [&] {
         write_file(kReordering + ".json", "not a settings file\n");
         start_sim();
         connected_form().load_settings_from(dir_ / (kReordering + ".json"));
         return last_message();
       },
       at(kReorderingShown + ".json")},
      {"a package whose name reorders itself, with isolates in its device line",
       [&] {
         write_file(
             kReordering + ".upd",
             "t\r\nDevice=7\xE2\x81\xA7\xE2\x81\xA9\xD8\x9C\r\nVersion=1.0\r\nx\r\n[Hex]\r\ny\r\n");
         start_sim({.device_code = 0, .version = {0, 0}});
         connected_form();
         return last_message();
       },
       kReorderingShown + ".upd: '7\\u2067\\u2069\\u061C'"},
      {"saving settings into a directory",
       [&] {
         fs::create_directory(dir_ / kHostile);
         start_sim();
         connected_form().save_settings_to(dir_ / kHostile);
         return last_message();
       },
       at(kShown)},
      {"a port in the connection report",
       [&] {
         TForm1& f = make_form({at(kHostile + "-port")});
         f.FormCreate();
         EXPECT_TRUE(f.user_clicks("mn_language"));  // the report in English
         EXPECT_TRUE(f.user_clicks("mn_doctor"));
         return last_message();
       },
       at(kShown + "-port") + ": no such port\n"},
      {"the port the search found, in the status line",
       [&] {
         start_sim();
         fs::create_symlink(sim().port(), dir_ / "x\x1b[2J-link");
         make_form({at("x\x1b[2J-link")}).FormCreate();
         return ui().status_lbl.caption;
       },
       at("x\\e[2J-link")},
      {"a package the catalogue skips",
       [&] {
         write_file(kHostile + ".upd",
                    "t\r\nDevice=7\x1b[2J\r\nVersion=1.0\r\nx\r\n[Hex]\r\ny\r\n");
         start_sim({.device_code = 0, .version = {0, 0}});
         connected_form();
         return last_message();
       },
       // In the window's language (Russian here), the names escaped.
       kShown + ".upd: '7\\e[2J'"},
      {"a package the version list leaves out",
       [&] {
         write_file(kHostile + ".upd", package_text({.device = 'H', .blocks = 5}));
         start_sim({.device_code = 'H', .version = {0, 0}});
         connected_form();
         return last_message();
       },
       kShown + ".upd"},
      {"a package the update button refuses",
       [&] {
         // Listed whole, then cut short before the click.
         write_file(kHostile + ".upd", package_text({.device = 'H'}));
         start_sim({.device_code = 'H', .version = {0, 0}});
         TForm1& f = connected_form();
         EXPECT_EQ(ui().fw_lst_av_vers.item_index, 0);
         write_file(kHostile + ".upd", package_text({.device = 'H', .blocks = 5}));
         f.fw_but_updClick();
         return last_message();
       },
       kShown + ".upd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    host_.messages.clear();
    const std::string shown = c.shows();
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\nforged"), std::string::npos) << shown;
    EXPECT_FALSE(reorders(shown)) << shown;
    EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
    fs::remove_all(dir_ / kHostile);
    fs::remove_all(dir_ / (kHostile + ".json"));
    fs::remove_all(dir_ / (kHostile + ".upd"));
    fs::remove_all(dir_ / (kReordering + ".json"));
    fs::remove_all(dir_ / (kReordering + ".upd"));
    fs::remove_all(dir_ / "KVAT.ini");
  }
}

}  // namespace
}  // namespace kolva::testing
