// backup and restore: the file, the round trip, and the refusals.
#include "cli_fixture.h"

namespace kolva::testing {
namespace {

// Saves a simulated device's settings to a JSON file, restores such files, and checks the result
// in the file, on the device and on the wire. Files are written and read through dir_, which is
// also the tool's working directory, so the commands name them without a path. The simulator's log
// grows from run to run, so tests that compare all commands after an earlier run call clear_log
// first. settings() takes ids 1 to 5 straight from the simulator, so the outcome does not rest on
// what the tool prints.
class BackupTest : public CliTest {
 protected:
  std::map<std::uint8_t, std::uint8_t> settings() {
    std::map<std::uint8_t, std::uint8_t> values;
    for (std::uint8_t id = 1; id <= 5; ++id) values[id] = sim().param(id);
    return values;
  }
};

TEST_F(BackupTest, RoundTripPutsEverySettingBack) {
  // Raw values as the device holds them. Id 5 counts tenths, so 74 stands in the file as "7.4";
  // the others pick a name, so cutoff 3 is "volts" and timing 1 is "15".
  const std::map<std::uint8_t, std::uint8_t> saved = {{1, 3}, {2, 2}, {3, 1}, {4, 1}, {5, 74}};
  start_sim({.params = saved});
  const CliRun backup = run_on_sim({"backup", "esc.json"});
  ASSERT_EQ(backup.code, kDone) << backup.err;
  const nlohmann::json file = nlohmann::json::parse(dir_.read("esc.json"));
  EXPECT_EQ(file["device_code"], 72);
  EXPECT_EQ(file["firmware"], "1.3");
  EXPECT_EQ(file["settings"], (nlohmann::json{{"cutoff", "volts"},
                                              {"brake", "hard"},
                                              {"timing", "15"},
                                              {"direction", "backward"},
                                              {"user-cutoff", "7.4"}}));

  // Every setting is moved away from its saved value, to 0 or, for id 5, from 74 to 100. Restore
  // skips equal values, so one left unchanged would be missing from the writes expected below.
  for (std::uint8_t id = 1; id <= 5; ++id) sim().set_param(id, id == 5 ? 100 : 0);
  sim().clear_log();
  const CliRun restore = run_on_sim({"restore", "esc.json"});
  EXPECT_EQ(restore.code, kDone) << restore.err;
  EXPECT_EQ(settings(), saved);
  // All reads come before the first write, and the writes follow the setting ids.
  EXPECT_EQ(sim().commands(),
            in_order({kIdentify, kReadSettings, write_setting(1, 3), write_setting(2, 2),
                      write_setting(3, 1), write_setting(4, 1), write_setting(5, 74)}));
}

TEST_F(BackupTest, RestoreRefusesAnotherDeviceCodeUnlessForced) {
  // 'I' is code 73, while the file below names 72.
  start_sim({.device_code = 'I'});
  dir_.write("other.json",
             R"({"device_code": 72, "firmware": "1.3", "settings": {"brake": "hard"}})");
  const CliRun refused = run_on_sim({"restore", "other.json"});
  EXPECT_EQ(refused.code, kBadInput);
  EXPECT_TRUE(one_sentence(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find("made for Zetlin Kolva 20 (code 72)"), std::string::npos);
  // Just writes are ruled out, since the tool has to read the device's code before it can refuse.
  EXPECT_TRUE(sim().commands("W").empty());

  const CliRun forced = run_on_sim({"restore", "other.json", "--force"});
  EXPECT_EQ(forced.code, kDone) << forced.err;
  // The refused run wrote nothing, so the log needs no clearing and this one write belongs to the
  // forced run.
  EXPECT_EQ(sim().commands("W"), Commands{"W2=2"});
}

TEST_F(BackupTest, ValueWithoutANameIsKeptOutOfTheBackup) {
  // Brake value 9 has no name, so the backup cannot express it, and restore must leave it alone.
  start_sim({.params = {{2, 9}, {5, 55}}});
  ASSERT_EQ(run_on_sim({"backup", "b.json"}).code, kDone);
  // Indexing a JSON object by a key it lacks also yields null, so this holds both for a null entry
  // and for one left out.
  EXPECT_TRUE(nlohmann::json::parse(dir_.read("b.json"))["settings"]["brake"].is_null());
  // Changed since the backup, so that restore has them to write.
  for (std::uint8_t id : {1, 3, 4}) sim().set_param(id, 1);
  sim().set_param(5, 100);
  const CliRun restore = run_on_sim({"restore", "b.json"});
  EXPECT_EQ(restore.code, kDone);
  // Ids 1, 3 and 4 return to the 0 they had at backup time and id 5 to 55; there is no write to id
  // 2.
  EXPECT_EQ(sim().commands("W"), (Commands{"W1=0", "W3=0", "W4=0", "W5=55"}));
  EXPECT_EQ(sim().param(2), 9);
}

TEST_F(BackupTest, RestoreReportsASettingTheDeviceDidNotKeep) {
  // Timing ignores writes and stays at 0, named 7, so writing 2, named 22, shows up as a
  // difference on reading back.
  start_sim({.faults = {.read_only_params = {3}}});
  dir_.write("b.json", R"({"device_code": 72, "settings": {"timing": "22", "brake": "soft"}})");
  const CliRun r = run_on_sim({"restore", "b.json"});
  EXPECT_EQ(r.code, kRefused);
  EXPECT_NE(r.err.find("timing read back as 7, not 22"), std::string::npos) << r.err;
  // The file lists timing first, but writes go by id, so brake (2) comes before timing (3).
  EXPECT_EQ(sim().commands("W"), (Commands{"W2=1", "W3=2"})) << "the others are still written";
}

TEST_F(BackupTest, FilesThatAreNoBackupAreRefusedBeforeAnythingIsSent) {
  start_sim();
  // The codes 300 and -1 do not fit a byte. 72.0 and 1e10 are parsed as floating point and refused
  // even where the value is whole. The two long numbers would turn into the valid 72 if cut to 32
  // or 64 bits, so the range must be checked before narrowing. The last row gives a setting as a
  // number instead of a name.
  const std::vector<std::string> bad = {
      "not json",
      R"([1, 2])",
      R"({"settings": {}})",
      R"({"device_code": 300, "settings": {}})",
      R"({"device_code": -1, "settings": {}})",
      R"({"device_code": 1e10, "settings": {}})",
      R"({"device_code": 72.0, "settings": {}})",
      R"({"device_code": 4294967368, "settings": {}})",            // 72 beyond 32 bits
      R"({"device_code": 18446744073709551688, "settings": {}})",  // 72 beyond 64 bits
      R"({"device_code": 72, "settings": {"speed": "fast"}})",
      R"({"device_code": 72, "settings": {"user-cutoff": "18.1"}})",
      R"({"device_code": 72, "settings": {"brake": 1}})",
  };
  for (const std::string& text : bad) {
    dir_.write("bad.json", text);
    const CliRun r = run_on_sim({"restore", "bad.json"});
    EXPECT_EQ(r.code, kBadInput) << text;
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
  }
  EXPECT_EQ(run_on_sim({"restore", "missing.json"}).code, kBadInput);
  // Not even the identification may go out: the file is checked before the port is used.
  EXPECT_TRUE(sim().received().empty());
}

// restore writes only what differs from the device, reading every setting of
// the backup first; --dry-run shows the same differences and writes nothing.
TEST_F(BackupTest, RestoreWritesOnlyWhatDiffersAndDryRunWritesNothing) {
  // Against the file below, cutoff 2 is already lipo and timing is at 0, which is 7; brake, 1
  // (soft) against 2 (hard), is the one difference.
  start_sim({.params = {{1, 2}, {2, 1}}});
  dir_.write("b.json", R"({"device_code": 72, "settings": {"cutoff": "lipo", "brake": "hard",
                            "timing": "7"}})");
  // Settings absent from the file, ids 4 and 5, are not read at all.
  const Commands reads = in_order({kIdentify, {"R1", "R2", "R3"}});

  const CliRun dry = run_on_sim({"restore", "b.json", "--dry-run"});
  ASSERT_EQ(dry.code, kDone) << dry.err;
  EXPECT_EQ(sim().commands(), reads) << "nothing written";
  EXPECT_NE(dry.out.find("  brake        soft -> hard\n"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("cutoff"), std::string::npos) << "the same value is no difference";
  const CliRun dry_json = run_on_sim({"restore", "b.json", "--dry-run", "--json"});
  // Unchanged settings are left out here too, so the array holds a single object.
  EXPECT_EQ(dry_json.json()["changes"],
            (nlohmann::json{{{"setting", "brake"},
                             {"now", {{"name", "soft"}, {"value", 1}}},
                             {"in_file", {{"name", "hard"}, {"value", 2}}}}}));

  // Drops the reads of both dry runs, so that the next comparison sees one restore alone.
  sim().clear_log();
  const CliRun restore = run_on_sim({"restore", "b.json", "--json"});
  ASSERT_EQ(restore.code, kDone) << restore.err;
  EXPECT_EQ(sim().commands(), in_order({reads, write_setting(2, 2)}));
  EXPECT_EQ(restore.json()["settings"],
            (nlohmann::json{{"cutoff", {{"name", "lipo"}, {"value", 2}}},
                            {"brake", {{"name", "hard"}, {"value", 2}}},
                            {"timing", {{"name", "7"}, {"value", 0}}}}))
      << "every setting of the backup, as the device holds it now";

  // The device now equals the file, so a repeated restore must find nothing to write.
  sim().clear_log();
  const CliRun again = run_on_sim({"restore", "b.json"});
  ASSERT_EQ(again.code, kDone) << again.err;
  EXPECT_TRUE(sim().commands("W").empty());
  EXPECT_NE(again.out.find("nothing was written"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace kolva::testing
