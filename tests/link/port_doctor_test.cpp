// The connection report: each cause of a cable not found, shown by a small
// fake system tree (/sys, /dev, /proc, /etc, /run), and the two causes that
// the real system shows on a pseudo-terminal: a port another process holds,
// and a port the user may not open.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link_helpers.h"
#include "port_doctor.h"
#include "temp_dir.h"

namespace kolva {
namespace {

namespace fs = std::filesystem;

// A system tree under a temporary root.
class FakeSystem {
 public:
  const fs::path& root() const { return dir_.path(); }

  // The leading slash is dropped by relative_path(), since joining an absolute path would discard
  // the root and write to the real system. Missing folders are made. An existing file is
  // overwritten, which some cases use to replace what an earlier helper wrote.
  fs::path file(const std::string& path, const std::string& text = "") const {
    const fs::path at = root() / fs::path(path).relative_path();
    fs::create_directories(at.parent_path());
    std::ofstream(at) << text;
    return at;
  }
  void dir(const std::string& path) const {
    fs::create_directories(root() / fs::path(path).relative_path());
  }
  // Only the link itself is placed under the root. The target is stored exactly as given, so it
  // may name a path that does not exist in the tree.
  void link(const std::string& path, const std::string& target) const {
    const fs::path at = root() / fs::path(path).relative_path();
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
  }
  // A device file of the given group, and the group's line in /etc/group.
  void device(const std::string& path, gid_t gid) const {
    // An ordinary file stands in for the device node; its owner and group are what matter here.
    // Giving it to user 0 needs the right to change owners, so without root the assertion fails.
    // It then leaves only this helper, not the calling test.
    ASSERT_EQ(::chown(file(path).c_str(), 0, gid), 0);
  }
  void process(int pid, const std::string& name) const {
    file("/proc/" + std::to_string(pid) + "/comm", name + "\n");
  }
  void holds_open(int pid, const std::string& name, const std::string& device) const {
    process(pid, name);
    // The target is the device's plain path without the temporary root, in the form a process's fd
    // links have in /proc.
    link("/proc/" + std::to_string(pid) + "/fd/3", device);
  }
  // An advisory lock on the device, as /proc/locks shows it.
  void holds_lock(int pid, const std::string& name, const std::string& device) const {
    process(pid, name);
    struct stat st {};
    // The lock line identifies the file by device and inode, so the file must already exist in the
    // tree when this is called.
    ASSERT_EQ(::stat((root() / fs::path(device).relative_path()).c_str(), &st), 0);
    char line[160];
    // The kernel's layout, with major and minor in hexadecimal and the inode in decimal. PID 4242
    // on device 8:1, inode 131 gives "1: FLOCK  ADVISORY  WRITE 4242 08:01:131 0 EOF".
    std::snprintf(line, sizeof line, "1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", pid,
                  major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    // This replaces the whole file, so a tree holds one lock at a time.
    file("/proc/locks", line);
  }
  // A USB device; with `tty`, the serial port its driver made.
  void usb(const std::string& id, const std::string& vendor, const std::string& product,
           const std::string& tty = "") const {
    const std::string at = "/sys/bus/usb/devices/" + id;
    file(at + "/idVendor", vendor + "\n");
    file(at + "/idProduct", product + "\n");
    dir(at + "/" + id + ":1.0");
    // For id 1-1 and ttyUSB0 this makes 1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0. Without a tty the
    // interface folder stays empty, which is how an adapter without a serial port looks.
    if (!tty.empty()) dir(at + "/" + id + ":1.0/" + tty + "/tty/" + tty);
  }
  // brltty installed, with its udev rule file `name` in `folder`.
  void brltty(const std::string& folder, const std::string& name, const std::string& rules) const {
    // An empty file is enough to count as installed. The case with brltty removed writes the rule
    // file alone and expects the rule to be ignored.
    file("/usr/bin/brltty");
    file(folder + "/" + name, rules);
  }
  // The port's record in the udev database, with the lines given.
  void udev_record(const std::string& tty, const std::string& numbers,
                   const std::string& lines) const {
    // The device numbers tie the two files together: "188:0" in the port's dev file leads to the
    // record /run/udev/data/c188:0.
    file("/sys/class/tty/" + tty + "/dev", numbers + "\n");
    file("/run/udev/data/c" + numbers, lines);
  }
  void claimed_through_usbfs(const std::string& id) const {
    // The last part of the target, usbfs, is the driver's name: the interface is claimed by a
    // program in user space instead of a serial driver.
    link("/sys/bus/usb/devices/" + id + "/" + id + ":1.0/driver",
         "../../../../bus/usb/drivers/usbfs");
  }

 private:
  testing::TempDir dir_;
};

// The same number as in the dialout lines of the fake /etc/group. The login is given kUserGroup
// alone, so it never has the dialout group itself, whatever the group file says.
constexpr gid_t kDialout = 20;
constexpr gid_t kUserGroup = 1000;

PortProbe failed(const std::string& port, OpenFailure why) {
  return {.port = port, .outcome = ProbeOutcome::kOpenFailed, .failure = why};
}
PortProbe no_cable(const std::string& port) {
  return {.port = port, .outcome = ProbeOutcome::kNoCable};
}
PortProbe cable(const std::string& port, std::optional<DeviceReply> device) {
  return {.port = port, .outcome = ProbeOutcome::kCableAnswered, .device = device};
}

// Lines in the two forms brltty's udev rules take, for a CH340, an FTDI
// and a CP210x; another product of the maker; a comment.
constexpr const char* kBrlttyRules =
    "# Device: 1A86:7523\n"
    "ACTION==\"add\", SUBSYSTEM==\"usb\", ENV{PRODUCT}==\"1a86/7523/*\", "
    "ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n"
    "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"at\", GOTO=\"brltty_usb_run\"\n"
    "SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"10C4\", ATTRS{idProduct}==\"EA60\", "
    "GOTO=\"brltty_usb_run\"\n"
    "ENV{PRODUCT}==\"67b/2304/*\", GOTO=\"brltty_usb_run\"\n"
    "LABEL=\"brltty_usb_run\"\n"
    "RUN+=\"/usr/bin/brltty --start\"\n";

// Each case builds its own tree and hands diagnose() ready-made probe results, so no port is
// opened here. What varies is how the tree explains the same failure: kInUse, for example, becomes
// kInUse or kGrabbed depending on who holds the port.
TEST(PortDoctor, EachCauseIsNamedWithItsFix) {
  struct Case {
    const char* cause;
    std::function<void(const FakeSystem&)> tree;
    std::vector<PortProbe> probes;
    // The state of the first probe only, which need not be the port the advice is about. It is not
    // looked at when the case has no probes.
    PortState first_state;
    // Parts that must all occur in the advice; their order is not checked.
    std::vector<std::string> advice_says;
  };
  const std::string usb0 = "/dev/ttyUSB0";
  const std::string acm0 = "/dev/ttyACM0";
  // The group's members are olga and ivan, while the diagnosis is made for ann, so she has to be
  // told to join.
  const auto dialout_port = [&](const FakeSystem& s) {
    s.device(usb0, kDialout);
    s.file("/etc/group", "root:x:0:\ndialout:x:20:olga,ivan\nivan:x:1000:\n");
    s.usb("1-1", "1a86", "7523", "ttyUSB0");
  };
  const std::vector<Case> cases = {
      {"device answers",
       [](const FakeSystem&) {},
       {no_cable("/dev/ttyS0"), cable(usb0, DeviceReply::kAnswered)},
       PortState::kNoCable,
       {"The cable on /dev/ttyUSB0 and the device behind it answer"}},
      {"cable without device",
       [](const FakeSystem&) {},
       {cable(usb0, DeviceReply::kSilent)},
       PortState::kCableAnswered,
       {"answers, but no device does", "power it"}},
      {"device with garbled replies",
       [](const FakeSystem&) {},
       {cable(usb0, DeviceReply::kGarbled), cable(acm0, DeviceReply::kSilent)},
       PortState::kDeviceGarbled,
       {"The cable on /dev/ttyUSB0 answers, and something behind it replies, but garbled",
        "firmly connected and powered"}},
      {"permission: not in the group",
       dialout_port,
       {no_cable("/dev/ttyS0"), failed(usb0, OpenFailure::kAccessDenied)},
       PortState::kNoCable,
       {"lack permission to open /dev/ttyUSB0", "sudo usermod -aG dialout $USER",
        "log out and back in"}},
      {"permission: joined after this login began",
       [&](const FakeSystem& s) {
         // The order matters: dialout_port() writes its own /etc/group, and the line after it
         // replaces that file with one that lists ann. Her login still has only group 1000, and
         // this difference is what the advice must notice.
         dialout_port(s);
         s.file("/etc/group", "dialout:x:20:ann\n");
       },
       {failed(usb0, OpenFailure::kAccessDenied)},
       PortState::kAccessDenied,
       {"you are in the dialout group, but this login began before you joined it"}},
      {"permission: logind hands the port to the seat's user",
       [&](const FakeSystem& s) {
         // The uaccess tag in the port's udev record adds a second way to get access, so the
         // advice must name the machine's own screen as well as the group.
         dialout_port(s);
         s.file("/sys/class/tty/ttyUSB0/dev", "188:0\n");
         s.file("/run/udev/data/c188:0", "E:ID_VENDOR=1a86\nG:uaccess\nQ:uaccess\n");
       },
       {failed(usb0, OpenFailure::kAccessDenied)},
       PortState::kAccessDenied,
       {"dialout group", "logged in at the machine's own screen"}},
      {"in use: the lock's holder",
       [&](const FakeSystem& s) {
         // The file has to be there first, because holds_lock() looks up its inode.
         s.file(usb0);
         s.holds_lock(4242, "minicom", usb0);
       },
       {failed(usb0, OpenFailure::kInUse)},
       PortState::kInUse,
       {"/dev/ttyUSB0 is in use by minicom (PID 4242)", "kill 4242"}},
      {"in use: an open file's holder",
       [&](const FakeSystem& s) {
         // There is no lock in this tree, so the holder can be found only through its open file in
         // /proc.
         s.file(usb0);
         s.holds_open(777, "screen", usb0);
       },
       {failed(usb0, OpenFailure::kInUse)},
       PortState::kInUse,
       {"in use by screen (PID 777)"}},
      {"in use, holder not shown",
       [&](const FakeSystem& s) { s.file(usb0); },
       {failed(usb0, OpenFailure::kInUse)},
       PortState::kInUse,
       {"in use by another program"}},
      {"grabbed by the modem service",
       [&](const FakeSystem& s) {
         // The same tree as for screen above except for the port and the process name, and the
         // name alone turns "in use" into "grabbed".
         s.file(acm0);
         s.holds_open(812, "ModemManager", acm0);
       },
       {failed(acm0, OpenFailure::kInUse)},
       PortState::kGrabbed,
       {"/dev/ttyACM0 is held by ModemManager (PID 812)",
        "sudo systemctl disable --now ModemManager"}},
      {"adapter taken by the braille service",
       [](const FakeSystem& s) {
         // No tty is given, so the adapter has no port. The usbfs claim and the running brltty
         // process together give the cause, with no rule file in the tree.
         s.usb("1-2", "1a86", "7523");
         s.claimed_through_usbfs("1-2");
         s.process(900, "brltty");
       },
       {no_cable("/dev/ttyS0")},
       PortState::kNoCable,
       {"CH340 USB serial adapter (1a86:7523)", "brltty", "sudo apt remove brltty"}},
      {"brltty's rule claims the adapter by its product (ids without leading zeros)",
       [](const FakeSystem& s) {
         s.usb("1-2", "1a86", "7523");
         s.brltty("/usr/lib/udev/rules.d", "85-brltty.rules", kBrlttyRules);
       },
       {failed(usb0, OpenFailure::kMissing)},
       PortState::kMissing,
       {"A CH340 USB serial adapter (1a86:7523) is plugged in, but brltty, a braille display "
        "service, claims adapters with these ids through its udev rule 85-brltty.rules, so the "
        "port vanishes as soon as it appears",
        "`sudo apt remove brltty`", "`sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules`",
        "plug the cable in again"}},
      {"brltty's rule claims a CP210x by its attributes",
       [](const FakeSystem& s) {
         // The rule spells these ids 10C4 and EA60 while the adapter reports them in lower case,
         // so the match must ignore case. Folder and file name also differ from the case before,
         // and the advice must quote the name actually found.
         s.usb("1-4", "10c4", "ea60");
         s.brltty("/lib/udev/rules.d", "90-brltty-device.rules", kBrlttyRules);
       },
       {},
       PortState::kNoCable,
       {"CP210x USB serial adapter (10c4:ea60)", "its udev rule 90-brltty-device.rules"}},
      {"brltty's rule names an FTDI id with its leading zero dropped",
       [](const FakeSystem& s) {
         // The rule says 403/6001 and the adapter says 0403, so a plain text comparison would miss
         // it.
         s.usb("1-5", "0403", "6001");
         s.brltty("/usr/lib/udev/rules.d", "85-brltty.rules", kBrlttyRules);
       },
       {},
       PortState::kNoCable,
       {"FTDI USB serial adapter (0403:6001)", "85-brltty.rules"}},
      {"brltty's rule masked in /etc: the adapter lacks its driver",
       [](const FakeSystem& s) {
         s.usb("1-2", "1a86", "7523");
         s.brltty("/usr/lib/udev/rules.d", "85-brltty.rules", kBrlttyRules);
         // udev lets a file in /etc replace one of the same name under /usr/lib, and a link to
         // /dev/null switches the rule off. The advice must then fall back to the missing driver.
         s.link("/etc/udev/rules.d/85-brltty.rules", "/dev/null");
       },
       {},
       PortState::kNoCable,
       {"CH340 USB serial adapter (1a86:7523) is plugged in, but no driver serves it"}},
      {"brltty's rule, brltty itself removed: the adapter lacks its driver",
       [](const FakeSystem& s) {
         s.usb("1-2", "1a86", "7523");
         // Written with file() instead of brltty(), so the rule is present but /usr/bin/brltty is
         // not.
         s.file("/usr/lib/udev/rules.d/85-brltty.rules", kBrlttyRules);
       },
       {},
       PortState::kNoCable,
       {"no driver serves it"}},
      {"brltty's rule matches other ids only, or names these in a comment",
       [](const FakeSystem& s) {
         // The rules hold 67b/2304, which is one product off, and the line added below names
         // 067B:2303 only in a comment. Neither may count as a match.
         s.usb("1-3", "067b", "2303");
         s.brltty("/usr/lib/udev/rules.d", "85-brltty.rules",
                  std::string(kBrlttyRules) + "# Device: 067B:2303\n");
       },
       {},
       PortState::kNoCable,
       {"PL2303 USB serial adapter (067b:2303) is plugged in, but no driver serves it"}},
      {"brltty's rule matches, but the adapter kept its port",
       [](const FakeSystem& s) {
         // With its tty present the adapter has not lost its port, so a matching rule is no cause
         // and the advice speaks of the cable.
         s.usb("1-2", "1a86", "7523", "ttyUSB0");
         s.brltty("/usr/lib/udev/rules.d", "85-brltty.rules", kBrlttyRules);
       },
       {no_cable(usb0)},
       PortState::kNoCable,
       {"No cable answered on /dev/ttyUSB0, the only port searched"}},
      {"ModemManager probing a new port that no rule keeps it off",
       [&](const FakeSystem& s) {
         s.file(usb0);
         s.holds_open(812, "ModemManager", usb0);
         // The record exists but lacks ID_MM_DEVICE_IGNORE, so the advice offers waiting,
         // installing the udev rule, or disabling the service.
         s.udev_record("ttyUSB0", "188:0", "E:ID_VENDOR_ID=1a86\nG:uaccess\n");
       },
       {failed(usb0, OpenFailure::kInUse)},
       PortState::kGrabbed,
       {"/dev/ttyUSB0 is held by ModemManager (PID 812), a modem service that probes new serial "
        "ports, in the first seconds after they appear: try again in a moment",
        "install the udev rule of the Kolva Prog Tool package (70-kolva-prog.rules)",
        "`sudo systemctl disable --now ModemManager`"}},
      {"ModemManager holding a port that the udev rule keeps it off",
       [&](const FakeSystem& s) {
         s.file(usb0);
         s.holds_open(812, "ModemManager", usb0);
         // With the ignore mark in the record, waiting or installing the rule would not help, so
         // stopping the service is the only remedy given.
         s.udev_record("ttyUSB0", "188:0", "E:ID_MM_DEVICE_IGNORE=1\nG:uaccess\n");
       },
       {failed(usb0, OpenFailure::kInUse)},
       PortState::kGrabbed,
       {"held by ModemManager (PID 812), a modem service that probes new serial ports, although "
        "the port's udev record tells it to leave the port alone: stop it with `sudo systemctl "
        "disable --now ModemManager`, then try again."}},
      {"adapter without a driver",
       [](const FakeSystem& s) { s.usb("3-1", "10c4", "ea60"); },
       {},
       PortState::kNoCable,
       {"CP210x USB serial adapter (10c4:ea60)", "no driver serves it", "modprobe cp210x",
        "Silicon Labs"}},
      {"no adapter at all, no port",
       [](const FakeSystem& s) { s.usb("1-1", "1d6b", "0002"); },  // a hub
       {},
       PortState::kNoCable,
       {"No serial port was found, and no USB serial adapter is plugged in"}},
      {"no adapter at all, a built-in port only",
       [](const FakeSystem&) {},
       {no_cable("/dev/ttyS0"), failed("/dev/ttyS1", OpenFailure::kOwnTerminal)},
       PortState::kNoCable,
       {"any of the 2 serial ports, and no USB serial adapter is plugged in"}},
      {"an adapter with its port, and no cable on it",
       [](const FakeSystem& s) { s.usb("1-1", "0403", "6001", "ttyUSB0"); },
       {no_cable(usb0)},
       PortState::kNoCable,
       {"No cable answered on /dev/ttyUSB0, the only port searched"}},
      {"the named port is missing",
       [](const FakeSystem&) {},
       {failed("/dev/ttyUSB7", OpenFailure::kMissing)},
       PortState::kMissing,
       {"There is no serial port /dev/ttyUSB7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    // A new tree for each case, so that no file of one cause can explain the next.
    const FakeSystem system;
    c.tree(system);
    // The same list for every case, even where ttyUSB0 is not probed: a listed port must not add
    // an entry to the diagnosis, as the count below checks.
    const std::vector<PortInfo> listed = {{usb0, "USB Serial"}};
    // The root points the doctor at the fake tree, and the user and login groups are passed in, so
    // that the account running the tests does not decide the result.
    const Diagnosis d = diagnose(c.probes, listed,
                                 {.root = system.root(),
                                  .self_pid = 1,
                                  .user = "ann",
                                  .login_groups = std::vector<unsigned>{kUserGroup}});
    ASSERT_EQ(d.ports.size(), c.probes.size());
    // Cases without probes have no first port, and front() on an empty vector is undefined.
    if (!d.ports.empty()) {
      EXPECT_EQ(d.ports.front().state, c.first_state);
    }
    const std::string sentence = advice(d);
    for (const std::string& part : c.advice_says)
      EXPECT_NE(sentence.find(part), std::string::npos) << sentence;
    // The report puts the advice on its last line, so a line break inside it would split that
    // line.
    EXPECT_EQ(sentence.find('\n'), std::string::npos) << "one sentence";
    EXPECT_EQ(sentence.back(), '.');
    const std::string text = report_text(d);
    EXPECT_TRUE(text.ends_with(sentence + "\n")) << text;
    // Only a device that answers counts as working; a cable with a silent or garbled device does
    // not. The row is picked by its label, so renaming "device answers" means changing this line
    // too.
    EXPECT_EQ(connection_works(d), std::string(c.cause) == "device answers") << text;
  }
}

// The device is asked as an identification asks it, against the simulator:
// garbled replies, to the presence check or only to the reads after it, are
// told apart from silence.
TEST(PortDoctor, AskingTheDeviceTellsGarbledRepliesFromSilence) {
  using Commands = std::vector<std::string>;
  struct Case {
    const char* what;
    sim::Faults faults;
    DeviceReply reply;
    // The commands the simulator received, in order. They show where the asking stopped as well as
    // what it concluded.
    Commands asked;
  };
  // The presence check, then three parameter reads. The first step that fails ends the sequence,
  // so silence at R65 leaves R66 unsent, while a garbled R66 still shows all four.
  const Commands identity = {"S", "R64", "R65", "R66"};
  const Case cases[] = {
      {"sound", {}, DeviceReply::kAnswered, identity},
      {"no device", {.no_device = true}, DeviceReply::kSilent, {"S"}},
      {"every reply garbled", {.bad_check = true}, DeviceReply::kGarbled, {"S"}},
      {"the code's read garbled",
       {.garbled_params = {PARAM_DEVICE_CODE}},
       DeviceReply::kGarbled,
       {"S", "R64"}},
      {"the version's read garbled",
       {.garbled_params = {PARAM_FW_MINOR}},
       DeviceReply::kGarbled,
       identity},
      {"the version's read unanswered",
       {.silent_params = {PARAM_FW_MAJOR}},
       DeviceReply::kSilent,
       {"S", "R64", "R65"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::SimulatedCable cable({.faults = c.faults});
    ASSERT_TRUE(cable.opened);
    EXPECT_EQ(ask_device(cable.com), c.reply);
    EXPECT_EQ(cable.sim.commands(), c.asked);
  }
}

// Names from the system go into the report escaped: a port, its description
// or a process named with control characters forges no line of it.
TEST(PortDoctor, NamesFromTheSystemAreShownEscaped) {
  const FakeSystem system;
  // A raw escape sequence and a line break: printed as they are, they would clear a terminal and
  // start a false line in the report.
  const std::string port = "/dev/tty\x1b[2J\nUSB0";
  system.file(port);
  // The process name is split into two literals because a hexadecimal escape takes every hex digit
  // that follows it, so "\x07een" would be read as a longer, different number.
  system.holds_open(777,
                    "scr\x1b]0;x\x07"
                    "een",
                    port);
  const std::vector<PortProbe> probes = {failed(port, OpenFailure::kInUse)};
  const std::vector<PortInfo> listed = {{port, "USB \x1b[2J cable"}};
  const Diagnosis d = diagnose(probes, listed, {.root = system.root(), .self_pid = 1});
  ASSERT_TRUE(d.ports.front().holder);
  // The diagnosis keeps the raw name and only the text made from it is escaped, in the port's line
  // and in the advice alike.
  EXPECT_EQ(d.ports.front().port, port) << "kept exact for machine-readable output";
  EXPECT_EQ(report_text(d),
            "/dev/tty\\e[2J\\nUSB0 (USB \\e[2J cable): in use by scr\\e]0;x\\x07een (PID 777)\n"
            "/dev/tty\\e[2J\\nUSB0 is in use by scr\\e]0;x\\x07een (PID 777): close that program "
            "(or stop it with `kill 777`), and try again.\n");
}

TEST(PortDoctor, ReportHasALinePerPortAndAdapter) {
  const FakeSystem system;
  system.device("/dev/ttyUSB1", kDialout);
  system.file("/etc/group", "dialout:x:20:\n");
  system.usb("1-3", "067b", "2303");
  // The third probe sets no outcome, and its default must read as a port the search never reached.
  const std::vector<PortProbe> probes = {failed("/dev/ttyUSB1", OpenFailure::kAccessDenied),
                                         no_cable("/dev/ttyS0"),
                                         {.port = "/dev/ttyS1"}};
  // Only this port has a description, so only its line shows one in parentheses.
  const std::vector<PortInfo> listed = {{"/dev/ttyUSB1", "FTDI FT232R"}};
  const Diagnosis d = diagnose(
      probes, listed,
      {.root = system.root(), .user = "ann", .login_groups = std::vector<unsigned>{kUserGroup}});
  // Ports come in the order they were probed, then adapters without a port, then the advice as the
  // last line.
  EXPECT_EQ(report_text(d),
            "/dev/ttyUSB1 (FTDI FT232R): permission denied (group dialout, which you are not in)\n"
            "/dev/ttyS0: opens fine; no cable answers on it\n"
            "/dev/ttyS1: not tried: the search ended before it\n"
            "067b:2303 PL2303 USB serial adapter: no serial port (no driver serves it)\n" +
                advice(d) + "\n");
  // This tree holds two causes, a denied port and an adapter without a driver, and the advice must
  // pick the first.
  EXPECT_NE(advice(d).find("permission"), std::string::npos) << "a denied port comes first";
}

// Windows's device list, as the doctor reads it there: an adapter with a
// problem code is named with its chip and the driver to install.
TEST(PortDoctor, AnAdapterWindowsListsWithAProblemIsNamedWithItsDriver) {
  struct Case {
    const char* what;
    ListedDevice device;
    bool adapter_present;
    std::string line;    // the adapter's line, empty for none
    std::string advice;  // a part of the sentence
  };
  // An adapter is reported only if its ids are complete, belong to a known chip and come with a
  // nonzero problem code. The FTDI with code 0 therefore counts as present but gets no line, and
  // "PID_75" is too short to be read as a product.
  const Case cases[] = {
      {"a CH340 without its driver (code 28)",
       {"USB\\VID_1A86&PID_7523&REV_0254", false, 28},
       true,
       "1a86:7523 CH340 USB serial adapter: no serial port (Windows lists it with problem code 28)",
       "A CH340 USB serial adapter (1a86:7523) is plugged in, but Windows lists it with problem "
       "code 28, so it has no serial port: install the CH340 driver from WCH (CH341SER), then "
       "plug the cable in again."},
      {"a PL2303 whose driver will not start (code 10)",
       {"USB\\VID_067B&PID_2303&REV_0300", true, 10},
       true,
       "067b:2303 PL2303 USB serial adapter: no serial port (Windows lists it with problem code "
       "10)",
       "install the PL2303 driver from Prolific"},
      {"a CP210x in lower case, disabled (code 22)",
       {"usb\\vid_10c4&pid_ea60", true, kProblemDisabled},
       true,
       "10c4:ea60 CP210x USB serial adapter: no serial port (disabled in Device Manager)",
       "A CP210x USB serial adapter (10c4:ea60) is plugged in, but it is disabled in Device "
       "Manager: enable it there, then try again."},
      {"an FTDI its driver serves", {"USB\\VID_0403&PID_6001&REV_0600", true, 0}, true, "", ""},
      {"a hub", {"USB\\VID_1D6B&PID_0002", false, 28}, false, "", ""},
      {"a root hub without ids", {"USB\\ROOT_HUB30", false, 0}, false, "", ""},
      {"ids cut short", {"USB\\VID_1A86&PID_75", false, 28}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagnosis d;
    // The diagnosis starts empty and receives this one device, so the fields checked below come
    // from it alone.
    doctor_detail::add_listed_devices(d, std::span(&c.device, 1));
    EXPECT_EQ(d.usb_adapter_present, c.adapter_present);
    if (c.line.empty()) {
      EXPECT_TRUE(d.adapters_without_port.empty()) << port_lines(d);
      continue;
    }
    ASSERT_EQ(d.adapters_without_port.size(), 1u);
    EXPECT_EQ(port_lines(d), c.line + "\n");
    EXPECT_NE(advice(d).find(c.advice), std::string::npos) << advice(d);
  }
}

// The package's udev rule gives each adapter's port to the desktop's user
// and tells ModemManager to leave it alone, for the adapters the doctor knows.
TEST(PortDoctor, ThePackagesUdevRuleKeepsModemManagerOffTheAdapters) {
  std::ifstream rule(KOLVA_UDEV_RULE);
  ASSERT_TRUE(rule) << KOLVA_UDEV_RULE;
  std::vector<std::string> ids;
  for (std::string line; std::getline(rule, line);) {
    const std::size_t vendor = line.find("ATTRS{idVendor}==\"");
    const std::size_t product = line.find("ATTRS{idProduct}==\"");
    // Comments and lines without a vendor id are skipped before the product is required, so a rule
    // that names a vendor but no product fails the test.
    if (line.starts_with("#") || vendor == std::string::npos) continue;
    ASSERT_NE(product, std::string::npos) << line;
    // 18 and 19 are the lengths of the two search texts up to and including the opening quote, so
    // each substr() takes the four digits after it, giving for example "1a86:7523".
    const std::string id = line.substr(vendor + 18, 4) + ":" + line.substr(product + 19, 4);
    SCOPED_TRACE(id);
    EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
    EXPECT_NE(line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\""), std::string::npos) << line;
    // Reads four hex digits of the id: offset 0 is the vendor, and offset 5 is the product, just
    // past the colon.
    const auto number = [&](std::size_t at) {
      return static_cast<std::uint16_t>(std::stoul(id.substr(at, 4), nullptr, 16));
    };
    EXPECT_TRUE(usb_serial_chip(number(0), number(5))) << "an adapter the doctor knows";
    ids.push_back(id);
  }
  // The loop above shows that the doctor knows every adapter in the rule. This is the other
  // direction for four common ones, and it also fails if the loop found no rule line at all.
  for (const char* id : {"1a86:7523", "10c4:ea60", "0403:6001", "067b:2303"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST(PortDoctor, KnowsTheChipFamilies) {
  struct Case {
    std::uint16_t vendor, product;
    const char* chip;
  };
  for (const Case& c : {Case{0x1a86, 0x7523, "CH340"}, Case{0x10c4, 0xea60, "CP210x"},
                        Case{0x0403, 0x6015, "FTDI"}, Case{0x067b, 0x2303, "PL2303"}}) {
    EXPECT_EQ(usb_serial_chip(c.vendor, c.product), c.chip) << c.chip;
  }
  EXPECT_FALSE(usb_serial_chip(0x1d6b, 0x0002)) << "a hub is no serial adapter";
  // The vendor alone is not enough: 0x1a86 also makes the CH340 accepted above.
  EXPECT_FALSE(usb_serial_chip(0x1a86, 0xe024)) << "another product of the same maker";
}

// A child process: runs `job` and reports through a pipe; the parent reads
// what it wrote until it closes the pipe.
struct Child {
  pid_t pid = -1;
  int from_child = -1;
  int to_child = -1;

  // Ends when the child's end of the pipe is closed, which its exit also does. It works only
  // because spawn() closed the parent's copy of that end; otherwise the read would wait for ever.
  std::string read_until_closed() const {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(from_child, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  // A child that ended without writing gives '\0', so a caller waiting for a certain letter fails
  // instead of hanging.
  char read_one() const {
    char c = 0;
    return ::read(from_child, &c, 1) == 1 ? c : '\0';
  }
  int finish() {
    // Closed before the wait, because a child blocked in a read on this pipe ends only when it
    // sees the pipe close. Waiting first would block both sides. Anything the child wrote must be
    // read before this call, since its pipe is closed here too.
    if (to_child >= 0) ::close(to_child);
    ::close(from_child);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
};

// Forks without starting another program, so the job runs on a copy of the test's memory and can
// use what its lambda captured. Changes it makes there do not reach the parent; results must go
// through the pipe.
Child spawn(const std::function<void(int to_parent, int from_parent)>& job) {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    // The job must not return into the test runner, which would then run the remaining tests
    // twice. The _exit() after it ends the child without running exit handlers or flushing output
    // buffers copied from the parent.
    job(up[1], down[0]);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  return {pid, up[0], down[1]};
}

// A write may take only part of the text, so it goes on from where the last one stopped. On an
// error it gives up silently, and the parent sees a shorter text.
void write_all(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

struct Pty {
  Pty() { ::openpty(&master, &slave, name, nullptr, nullptr); }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  // These stay -1 if openpty() fails, which the tests check through slave before they go on.
  int master = -1, slave = -1;
  char name[128] = {};
};

TEST(PortDoctor, NamesTheProcessThatHoldsThePort) {
  const Pty pty;
  ASSERT_GE(pty.slave, 0);
  const std::string port = pty.name;
  // The holder opens the port and locks it, as the link does, then waits.
  Child holder = spawn([&](int up, int down) {
    // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    write_all(up, locked ? "L" : "-");
    char c;
    // Blocks until finish() closes the other end. The open file and its lock last as long as the
    // child does, so it has to stay here while the parent looks for it.
    while (::read(down, &c, 1) > 0) {
    }
  });
  // Waiting for the letter puts the lock before the open below; without it the parent could open
  // the port first.
  ASSERT_EQ(holder.read_one(), 'L');

  const OpenResult opened = open_serial_port(port, kLineBaud);
  ASSERT_FALSE(opened.port);
  EXPECT_EQ(opened.failure, OpenFailure::kInUse);
  const std::vector<PortProbe> probes = {
      {.port = port, .outcome = ProbeOutcome::kOpenFailed, .failure = opened.failure}};
  // No fake root this time: the holder has to be found in the real /proc.
  const Diagnosis d = diagnose(probes, {});
  ASSERT_EQ(d.ports.size(), 1u);
  ASSERT_TRUE(d.ports[0].holder) << report_text(d);
  EXPECT_EQ(d.ports[0].holder->pid, holder.pid);
  // The child is a fork of the test program and bears its name, so the expected name is read from
  // the system instead of being written here. This must happen before finish(), while the process
  // still exists.
  std::ifstream comm("/proc/" + std::to_string(holder.pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(d.ports[0].holder->name, name);
  EXPECT_NE(
      advice(d).find(port + " is in use by " + name + " (PID " + std::to_string(holder.pid) + ")"),
      std::string::npos)
      << advice(d);
  holder.finish();
}

// Tests run as root, who may open anything: the open is tried by a child
// that has become the unprivileged user "nobody".
TEST(PortDoctor, PortTheUserMayNotOpenNamesItsGroup) {
  // The port is handed to root and opened as nobody: only root can do both.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the port's owner";
  constexpr uid_t kNobody = 65534;
  const Pty pty;
  ASSERT_GE(pty.slave, 0);
  const std::string port = pty.name;
  // A group of -1 leaves the group as it is, and that group is the one the advice must name.
  ASSERT_EQ(::fchown(pty.slave, 0, static_cast<gid_t>(-1)), 0);
  // Mode 0600 leaves root as the only one who may open it, so the open by nobody is sure to be
  // denied.
  ASSERT_EQ(::fchmod(pty.slave, 0600), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(pty.slave, &st), 0);
  const group* owner = ::getgrgid(st.st_gid);
  ASSERT_NE(owner, nullptr);
  // Copied at once, because getgrgid() returns storage that a later call may overwrite.
  const std::string group_name = owner->gr_name;

  Child user = spawn([&](int up, int) {
    // The user id is given up last: after setuid() the child no longer has the right to change its
    // groups or group id.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      write_all(up, "could not become nobody");
      return;
    }
    const OpenResult opened = open_serial_port(port, kLineBaud);
    if (opened.port) {
      write_all(up, "opened");
      return;
    }
    const std::vector<PortProbe> probes = {{.port = port,
                                            .outcome = ProbeOutcome::kOpenFailed,
                                            .failure = opened.failure,
                                            .system_error = opened.system_error}};
    const Diagnosis d = diagnose(probes, {});
    // The state's name goes on a line of its own before the advice, so the parent can check both
    // from one text. The early returns above send a different text, which then appears in the
    // failure message.
    write_all(up, state_name(d.ports.at(0).state) + "\n" + advice(d));
  });
  // Read to the end before finish(), which closes the pipe.
  const std::string said = user.read_until_closed();
  EXPECT_EQ(user.finish(), 0);
  EXPECT_TRUE(said.starts_with("permission_denied\n")) << said;
  EXPECT_NE(said.find("You lack permission to open " + port), std::string::npos) << said;
  EXPECT_NE(said.find("the " + group_name + " group"), std::string::npos) << said;
}

}  // namespace
}  // namespace kolva
