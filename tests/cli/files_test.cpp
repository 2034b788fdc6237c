// The files a command reads or writes when they are no regular file, are
// read-only or are missing: each is refused at once with one sentence (exit
// 3), before the device is asked anything, and nothing on the disk changes.
#include <sys/stat.h>

#include <map>

#include "cli_fixture.h"

namespace kolva::testing {
namespace {

namespace fs = std::filesystem;

enum class Kind {
  kFifo,
  kDirectory,
  kDevice,
  kReadOnly,
  kMissing,
  kDanglingLink,
  kNulByte,
  kTooLarge,
  kLinkElsewhere,  // a link to a file of another name, such as a shell's settings
};

struct Case {
  std::vector<std::string> args;
  bool on_sim;       // --port given; without it the port comes from KVAT.ini
  std::string file;  // made in the working directory as `kind`
  Kind kind;
  std::string says;
};

// Makes `name` in `dir` as `kind`.
void make(const TempDir& dir, const std::string& name, Kind kind) {
  const fs::path path = dir.path() / name;
  switch (kind) {
    case Kind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::kDirectory:
      fs::create_directory(path);
      break;
    case Kind::kDevice:
      fs::create_symlink("/dev/null", path);  // followed, as every name is
      break;
    case Kind::kReadOnly:
      dir.write(name, "[KVAT]\r\nPort=COM1\r\n");
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
      break;
    case Kind::kMissing:
      break;
    case Kind::kDanglingLink:
      fs::create_symlink(dir.path() / "gone" / name, path);
      break;
    case Kind::kNulByte:
      dir.write(name, std::string("[KVAT]\r\nPort=COM1\0\r\n", 20));
      break;
    case Kind::kTooLarge:
      dir.write(name, "[KVAT]\r\nPort=COM1\r\n" + std::string(100 * 1024, ';'));
      break;
    case Kind::kLinkElsewhere:
      dir.write("bashrc", "alias ls='ls -F'\n");
      fs::create_symlink("bashrc", path);
      break;
  }
}

// Every entry of `dir` with its kind, mode and contents.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    const fs::file_status s = fs::symlink_status(e.path());
    entries[name] = std::to_string(static_cast<int>(s.type())) + " " +
                    std::to_string(static_cast<int>(s.permissions())) + " " +
                    (s.type() == fs::file_type::regular ? dir.read(name) : "");
  }
  return entries;
}

class FilesTest : public CliTest {};

TEST_F(FilesTest, HostileFilesAreRefusedAndLeftAsTheyAre) {
  const std::vector<Case> cases = {
      {{"backup", "out.json"}, true, "out.json", Kind::kFifo, "is a FIFO, not a regular file"},
      {{"backup", "out.json"}, true, "out.json", Kind::kDirectory, "is a directory"},
      {{"backup", "out.json"}, true, "out.json", Kind::kDevice, "is a device"},
      {{"backup", "/dev/null"}, true, "", Kind::kMissing, "/dev/null is a device"},
      {{"backup", "out.json"}, true, "out.json", Kind::kReadOnly, "which is read-only"},
      {{"restore", "in.json"}, true, "in.json", Kind::kFifo, "is a FIFO, not a regular file"},
      {{"restore", "in.json"}, true, "in.json", Kind::kDirectory, "is a directory"},
      {{"restore", "/dev/null"}, true, "", Kind::kMissing, "/dev/null is a device"},
      {{"restore", "in.json"}, true, "in.json", Kind::kMissing, "Cannot read"},
      {{"info"}, false, "KVAT.ini", Kind::kFifo, "KVAT.ini is a FIFO"},
      {{"get", "brake"}, false, "KVAT.ini", Kind::kDirectory, "KVAT.ini is a directory"},
      {{"restore", "in.json"}, false, "KVAT.ini", Kind::kDevice, "KVAT.ini is a device"},
      {{"find", "--save"}, false, "KVAT.ini", Kind::kFifo, "KVAT.ini is a FIFO"},
      {{"find", "--save"}, false, "KVAT.ini", Kind::kReadOnly, "KVAT.ini, which is read-only"},
      // A settings file that cannot be read is said so, and no port is searched.
      {{"info"}, false, "KVAT.ini", Kind::kDanglingLink, "which is not there; mend or remove it"},
      {{"get", "brake"}, false, "KVAT.ini", Kind::kNulByte, "KVAT.ini: it holds a NUL byte"},
      {{"flash", "fw.upd"}, false, "KVAT.ini", Kind::kTooLarge, "far larger than a settings file"},
      {{"find", "--save"}, false, "KVAT.ini", Kind::kNulByte, "it holds a NUL byte"},
      {{"find", "--save"},
       false,
       "KVAT.ini",
       Kind::kLinkElsewhere,
       "is a link to bashrc, a file of another name, so the port is not recorded through it"},
      {{"find", "--save"}, false, "KVAT.ini", Kind::kDanglingLink, "which is not there"},
  };
  start_sim();  // also the one port a search would find
  for (const Case& c : cases) {
    TempDir dir;
    env_.working_dir = dir.path();
    if (c.file != "in.json") dir.write("in.json", R"({"device_code": 72, "settings": {}})");
    make(dir, c.file, c.kind);
    const auto before = snapshot(dir);
    const CliRun r = c.on_sim ? run_on_sim(c.args) : run(c.args);
    const std::string what = c.args.front() + " with " + c.file;
    EXPECT_EQ(r.code, kBadInput) << what;
    EXPECT_TRUE(one_sentence(r.err)) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(snapshot(dir), before) << what;
    EXPECT_TRUE(sim().received().empty()) << what << ": the device was asked";
  }
}

}  // namespace
}  // namespace kolva::testing
