// Names and values that come from files, the system or the command line reach
// the terminal escaped: a control character in them is shown as \e, \n or
// \x00, never played, so none clears the screen or forges a line, and a NUL
// cuts no sentence short. --json keeps such values exact, and escapes them
// only inside a sentence.
#include <filesystem>
#include <functional>
#include <sstream>

#include "cli_fixture.h"
#include "package_maker.h"

namespace kolva::testing {
namespace {

namespace fs = std::filesystem;

// A name that would clear the screen and start a forged line.
const std::string kHostile = "x\x1b[2J\nforged";
// The ESC byte of kHostile becomes the two characters \e and its newline the two characters \n;
// "[2J" stays, as it is plain text once no ESC stands before it. Each doubled backslash is one
// character of the string.
const std::string kShown = "x\\e[2J\\nforged";

// A name that shows reversed after its U+202E: read as "rtl-nosj.exe.json".
const std::string kReordering =
    "rtl-\xE2\x80\xAE"
    "exe.nosj\xE2\x80\xAC";
const std::string kReorderingShown = "rtl-\\u202Eexe.nosj\\u202C";

// Whether `text` holds no control character but the line ends, and no mark
// or embedding that reorders what follows it.
bool terminal_safe(const std::string& text) {
  // The marks in UTF-8, in order: U+061C, U+200E, U+200F, U+202A to U+202E, and U+2066 to U+2069.
  // A plain byte search is enough, since in valid UTF-8 such a sequence cannot start in the middle
  // of another character.
  for (const char* mark : {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA",
                           "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                           "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"})
    if (text.find(mark) != std::string::npos) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up is negative and would count as below 0x20, so
    // without the cast every non-ASCII letter would fail the check.
    const auto c = static_cast<unsigned char>(text[i]);
    // Line ends pass because ordinary output has them, so a forged newline is not caught here; the
    // search for the escaped form in the test covers that. Tab and carriage return are refused. In
    // the two-byte check below, C2 9B fails and C2 A0, a no-break space, passes.
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    // U+0080 to U+009F, the C1 controls.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

// Every JSON document of `out`: one object, or one per station unit and the summary.
std::vector<nlohmann::json> documents(const std::string& out) {
  std::vector<nlohmann::json> found;
  std::istringstream in(out);
  // Skipping white space before the peek lets the newline after the last document count as the
  // end; otherwise the loop would try to parse one more document and throw. Empty output gives an
  // empty vector, and malformed JSON throws to the caller.
  while ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
    nlohmann::json document;
    in >> document;
    found.push_back(std::move(document));
  }
  return found;
}

class EscapeTest : public CliTest {
 protected:
  // `name` in the working directory, whatever stood there before removed.
  std::string fresh(const std::string& name) {
    const fs::path at = dir_.path() / name;
    // Removes a directory with its contents, but a link only as a link, so the simulator's port
    // behind it is untouched. A name that does not exist is no error.
    fs::remove_all(at);
    return at.string();
  }
  // A link of that name to the simulator's port: a port whose name holds them.
  std::string port_link() {
    const std::string link = fresh(kHostile);
    // Creating a link fails if the name is taken, hence the fresh() call first. The target is the
    // port of the simulator running now, so a link made before a later start_sim() must be made
    // again.
    fs::create_symlink(sim().port(), link);
    return link;
  }
};

// Each case runs its command twice, as text and with --json, and looks for the escaped form in the
// first and, where the case names a member, the exact value in the second.
TEST_F(EscapeTest, ControlCharactersFromEverySourceAreShownEscaped) {
  const std::string dir = dir_.path().string() + "/";
  const std::string golden =
      R"({"device_code": 72, "firmware": "1.3", "settings": {"brake": "soft"}})";
  const auto backup_with = [&](const std::string& settings, const std::string& firmware = "1.3") {
    dir_.write("b.json", R"({"device_code": 72, "firmware": ")" + firmware + R"(", "settings": {)" +
                             settings + "}}");
    return std::vector<std::string>{"restore", "b.json", "--port", sim().port()};
  };
  struct Case {
    const char* source;
    sim::Options device;
    // A function and not a ready list, because the port's name is known only once the simulator
    // has started, and files and links must be set up anew for each of the two runs.
    std::function<std::vector<std::string>()> command;  // sets up its files, gives the arguments
    std::string shown;                                  // what the text output holds
    // Written as a JSON pointer: /ports/0/name is the member "name" of the first element of
    // "ports".
    std::string raw_member;  // a JSON member that holds the value exactly ("" for none)
    std::string raw;
    std::string ends = {};   // how the failure sentence ends, when it must end so
    std::string input = {};  // standard input
  };
  const std::vector<Case> cases = {
      {"backup's file name",
       {},
       [&] {
         return std::vector<std::string>{"backup", kHostile + ".json", "--port", sim().port()};
       },
       "to " + dir + kShown + ".json:",
       "/file",
       dir + kHostile + ".json"},
      {"backup into a directory of that name",
       {},
       [&] {
         // Cases share one working directory and often the same name, so what an earlier case left
         // there has to go before the directory can be made.
         fs::create_directory(fresh(kHostile));
         return std::vector<std::string>{"backup", kHostile, "--port", sim().port()};
       },
       dir + kShown + " is a directory",
       ""},
      {"restore's file name",
       {},
       [&] {
         dir_.write(kHostile + ".json", golden);
         return std::vector<std::string>{"restore", kHostile + ".json", "--port", sim().port()};
       },
       "differ from " + dir + kShown + ".json",
       "/file",
       dir + kHostile + ".json"},
      {"restore of a file that is not there",
       {},
       [&] {
         // Called only to remove the file that the case above wrote under this name; the path it
         // returns is not needed.
         fresh(kHostile + ".json");
         return std::vector<std::string>{"restore", kHostile + ".json", "--port", sim().port()};
       },
       "Cannot read " + dir + kShown + ".json",
       ""},
      {"restore of a file whose name reorders itself",
       {},
       [&] {
         fresh(kReordering + ".json");
         return std::vector<std::string>{"restore", kReordering + ".json", "--port", sim().port()};
       },
       "Cannot read " + dir + kReorderingShown + ".json",
       ""},
      {"a port's description with marks and isolates",
       {},
       [&] {
         // The description is cut before "cable" because its "c" is a hex digit and would be drawn
         // into the \xA8 escape.
         ports_ = {{"p\xE2\x80\x8F",
                    "USB \xE2\x81\xA6\xE2\x81\xA8"
                    "cable\xE2\x81\xA9\xE2\x80\x8E\xD8\x9C"}};
         return std::vector<std::string>{"ports"};
       },
       "p\\u200F  USB \\u2066\\u2068cable\\u2069\\u200E\\u061C\n",
       "/ports/0/name",
       "p\xE2\x80\x8F"},
      {"the backup's firmware",
       {},
       [&] { return backup_with(R"("brake": "soft")", "1.3\\u001b[2J\\nforged"); },
       "made with firmware 1.3\\e[2J\\nforged;",
       ""},
      {"a setting value of the backup",
       {},
       [&] { return backup_with(R"("brake": "x\u001b[2J\nforged")"); },
       "\"" + kShown + "\" is not a value of brake",
       ""},
      {"a setting value of the backup holding a NUL",
       {},
       [&] { return backup_with(R"("brake": "so\u0000ft")"); },
       "\"so\\x00ft\" is not a value of brake, which takes",
       "",
       "",
       "give a file made by `kolva-cli backup`."},
      {"a setting name of the backup",
       {},
       [&] { return backup_with(R"("x\u001b[2J\nforged": "soft")"); },
       "names a setting \"" + kShown + "\"",
       ""},
      {"station --settings",
       {},
       [&] {
         fresh(kHostile + ".json");
         return std::vector<std::string>{"station", "--settings", kHostile + ".json", "--port",
                                         sim().port()};
       },
       "Cannot read " + dir + kShown + ".json",
       ""},
      {"station --log",
       {},
       [&] {
         dir_.write("golden.json", golden);
         return std::vector<std::string>{"station", "--settings",      "golden.json",
                                         "--log",   kHostile + ".csv", "--units",
                                         "1",       "--port",          sim().port()};
       },
       "the log is " + dir + kShown + ".csv.",
       "/log",
       dir + kHostile + ".csv"},
      {"station --log naming a directory",
       {},
       [&] {
         dir_.write("golden.json", golden);
         fs::create_directory(fresh(kHostile));
         return std::vector<std::string>{"station", "--settings", "golden.json", "--log",
                                         kHostile,  "--port",     sim().port()};
       },
       dir + kShown + " is not a regular file",
       ""},
      {"a port's name in info",
       {},
       [&] {
         return std::vector<std::string>{"info", "--port", port_link()};
       },
       "port         " + dir + kShown + "\n",
       "/port",
       dir + kHostile},
      {"a port's name in get's failure",
       {.faults = {.silent_params = {1}}},
       [&] {
         // The one case that gives the simulator options of its own: the command has to fail
         // partway for the sentence with the port's name to appear.
         return std::vector<std::string>{"get", "--port", port_link()};
       },
       "The device on " + dir + kShown + " stopped answering",
       ""},
      {"a port that is not there",
       {},
       [&] {
         // The case before left a link of this name to a port; removing it makes the path one that
         // does not exist.
         return std::vector<std::string>{"get", "--port", fresh(kHostile)};
       },
       "There is no serial port " + dir + kShown + " (given with --port)",
       ""},
      {"a port's name in the station's event lines",
       {},
       [&] {
         dir_.write("golden.json", golden);
         return std::vector<std::string>{"station", "--settings", "golden.json", "--units",
                                         "1",       "--port",     port_link()};
       },
       dir + kShown + ": cable found\n",
       "/port",
       dir + kHostile},
      {"a port's name in the station's unit line",
       {},
       [&] {
         // The same command as in the case above, looked at for another line of its output; the
         // exact value in JSON is already checked there.
         dir_.write("golden.json", golden);
         return std::vector<std::string>{"station", "--settings", "golden.json", "--units",
                                         "1",       "--port",     port_link()};
       },
       dir + kShown + ": unit passed",
       ""},
      {"a port's name in flash",
       {},
       [&] {
         dir_.write("fw.upd", package_text({}));
         return std::vector<std::string>{"flash", "fw.upd", "--yes", "--port", port_link()};
       },
       "on " + dir + kShown + ".\n",
       "/port",
       dir + kHostile},
      {"a port's name and description in the port list",
       {},
       [&] {
         ports_ = {{kHostile, "USB \x1b[2J cable"}};
         return std::vector<std::string>{"ports"};
       },
       kShown + "  USB \\e[2J cable\n",
       "/ports/0/name",
       kHostile},
      {"a port's name in the doctor's report",
       {},
       [&] {
         // The name is a full path with nothing behind it, so the report has to say "no such port"
         // beside both the escaped name and the escaped description.
         ports_ = {{fresh(kHostile), "USB \x1b[2J cable"}};
         return std::vector<std::string>{"doctor"};
       },
       dir + kShown + " (USB \\e[2J cable): no such port\n",
       "/ports/0/port",
       dir + kHostile},
      {"the port the search found",
       {},
       [&] {
         ports_ = {{port_link(), ""}};
         return std::vector<std::string>{"find"};
       },
       dir + kShown + "\n",
       "/port",
       dir + kHostile},
      {"a directory's name in packages",
       {},
       [&] {
         fs::create_directory(fresh(kHostile));
         return std::vector<std::string>{"packages", "--dir", kHostile, "--device", "H"};
       },
       "No package in " + dir + kShown + " fits",
       "/dir",
       dir + kHostile},
      {"an answer read from standard input",
       {},
       [&] {
         // Without --yes the command asks, and the answer comes from the last field, "n", ESC,
         // "[2J" and a line end. The text output has to show that answer escaped after the prompt.
         dir_.write("fw.upd", package_text({}));
         return std::vector<std::string>{"flash", "fw.upd", "--port", sim().port()};
       },
       "[y/N] n\\e[2J\n",
       "",
       "",
       "",
       "n\x1b[2J\n"},
      {"a value given on the command line",
       {},
       [&] {
         return std::vector<std::string>{"set", "brake=" + kHostile, "--port", sim().port()};
       },
       "\"" + kShown + "\" is not a value of brake",
       ""},
      {"an argument the command does not take",
       {},
       [&] {
         return std::vector<std::string>{"info", kHostile};
       },
       kShown,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Has to come before c.command(), which reads the simulator's port.
    start_sim(c.device);
    const std::vector<std::string> args = c.command();
    const CliRun text = run(args, c.input);
    EXPECT_TRUE(terminal_safe(text.out)) << text.out;
    EXPECT_TRUE(terminal_safe(text.err)) << text.err;
    // The two streams are joined, so a case need not say which of them carries its value.
    EXPECT_NE((text.out + text.err).find(c.shown), std::string::npos) << text.out << text.err;
    if (!c.ends.empty()) {
      EXPECT_TRUE(one_sentence(text.err)) << text.err;
      // A NUL taken for the end of a string would drop the rest of the sentence, so its last words
      // prove that it came through whole. The text form ends with a newline, which the "error"
      // member checked below does not have.
      EXPECT_TRUE(text.err.ends_with(c.ends + "\n")) << text.err;
    }

    // The same in JSON, on a fresh simulator (and so a fresh link to it).
    start_sim(c.device);
    // Built again rather than copied from `args`, as those may name the earlier simulator's port
    // or rely on a link to it.
    std::vector<std::string> json_args = c.command();
    json_args.push_back("--json");
    const CliRun json = run(json_args, c.input);
    // Only standard error is checked this way; the documents on standard output are parsed and
    // their values compared instead.
    EXPECT_TRUE(terminal_safe(json.err)) << json.err;
    std::vector<nlohmann::json> docs;
    ASSERT_NO_THROW(docs = documents(json.out)) << json.out;
    // Stops the test here when nothing was printed, since back() on an empty vector is undefined.
    ASSERT_FALSE(docs.empty());
    const nlohmann::json& result = docs.back();
    // A value inside the failure sentence is escaped there too.
    if (text.code != kDone && last_line(text.err).find(c.shown) != std::string::npos) {
      // Looking up a missing key in a const JSON object is undefined, so its presence is asserted
      // before the next line reads it.
      ASSERT_TRUE(result.contains("error")) << json.out;
      const std::string error = result["error"];
      EXPECT_TRUE(terminal_safe(error)) << error;
      EXPECT_NE(error.find(c.shown), std::string::npos) << error;
      if (!c.ends.empty()) {
        EXPECT_TRUE(error.ends_with(c.ends)) << error;
      }
    }
    if (!c.raw_member.empty()) {
      const nlohmann::json::json_pointer member(c.raw_member);
      // One matching document is enough, as a station prints one per unit and then a summary, and
      // the member need not be in each. contains() comes first because the lookup would throw on a
      // document without it. Parsing has already undone JSON's own escapes, so the comparison is
      // with the raw bytes.
      EXPECT_TRUE(std::any_of(docs.begin(), docs.end(), [&](const nlohmann::json& d) {
        return d.contains(member) && d[member] == c.raw;
      })) << json.out;
    }
  }
}

}  // namespace
}  // namespace kolva::testing
