// What Linux shows about a port that did not open, read through a root
// folder: the lock and the open files in /proc, the device file's group,
// logind's tag and ModemManager's mark in the udev database, the USB adapters
// in /sys that have no serial port, and the braille display service's udev
// rule that claims such adapters.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "first_line.h"
#include "port_doctor.h"

namespace kolva::doctor_detail {
namespace fs = std::filesystem;
namespace {

bool is_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<std::uint16_t> read_hex_id(const fs::path& file) {
  const std::string text = read_first_line(file);
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

class SystemReader {
 public:
  explicit SystemReader(const SystemView& view)
      : view_(view), self_(view.self_pid != 0 ? view.self_pid : static_cast<int>(getpid())) {}

  // A path of the system, found under the root.
  fs::path at(const std::string& system_path) const {
    return view_.root / fs::path(system_path).relative_path();
  }

  // The name a process runs under, from /proc/PID/comm.
  std::string process_name(int pid) const {
    return read_first_line(at("/proc/" + std::to_string(pid) + "/comm"));
  }

  std::vector<int> processes() const {
    std::vector<int> pids;
    std::error_code ec;
    for (fs::directory_iterator it(at("/proc"), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (is_number(name)) pids.push_back(std::atoi(name.c_str()));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  std::optional<Holder> holder_of(const std::string& port) const {
    if (auto locker = lock_holder(port)) return locker;
    return open_file_holder(port);
  }

  void explain_denied(PortReport& report) const {
    struct stat st {};
    if (stat(at(report.port).c_str(), &st) != 0) return;
    const auto [name, members] = group_entry(st.st_gid);
    report.group = name.empty() ? std::to_string(st.st_gid) : name;
    const std::string user = view_.user ? *view_.user : user_name();
    const std::vector<unsigned> groups = view_.login_groups ? *view_.login_groups : own_groups();
    const bool login_has = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    report.listed_in_group = !login_has && !user.empty() &&
                             std::find(members.begin(), members.end(), user) != members.end();
    const std::vector<std::string> record = udev_record(report.port);
    report.seat_access = std::find(record.begin(), record.end(), "G:uaccess") != record.end() ||
                         std::find(record.begin(), record.end(), "Q:uaccess") != record.end();
  }

  // Whether the port's udev record tells ModemManager to keep off it.
  bool modem_manager_ignores(const std::string& port) const {
    const std::vector<std::string> record = udev_record(port);
    return std::find(record.begin(), record.end(), "E:ID_MM_DEVICE_IGNORE=1") != record.end();
  }

  // Known adapters, and whether each has a serial port.
  void find_adapters(Diagnosis& d) const {
    std::error_code ec;
    for (fs::directory_iterator it(at("/sys/bus/usb/devices"), ec), end; !ec && it != end;
         it.increment(ec)) {
      const auto vendor = read_hex_id(it->path() / "idVendor");
      const auto product = read_hex_id(it->path() / "idProduct");
      if (!vendor || !product) continue;  // an interface, not a device
      const auto chip = usb_serial_chip(*vendor, *product);
      if (!chip) continue;
      d.usb_adapter_present = true;
      if (has_tty(it->path(), 0)) continue;
      UsbAdapter adapter{*vendor, *product, *chip, taken_by(it->path())};
      // The braille service's rule claims the adapter as soon as it appears,
      // so its port vanishes again: that rule is the cause, whether or not
      // the service still runs.
      adapter.brltty_rule = brltty_rule_for(*vendor, *product);
      if (!adapter.brltty_rule.empty()) adapter.grabbed_by = "brltty";
      d.adapters_without_port.push_back(std::move(adapter));
    }
    for (const PortReport& p : d.ports)
      if (p.port.find("ttyUSB") != std::string::npos || p.port.find("ttyACM") != std::string::npos)
        d.usb_adapter_present = true;
  }

 private:
  // /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", the device
  // in hex major:minor, then the inode.
  std::optional<Holder> lock_holder(const std::string& port) const {
    struct stat st {};
    if (stat(at(port).c_str(), &st) != 0) return std::nullopt;
    std::ifstream locks(at("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string id, kind, mode, access, where;
      long pid = 0;
      if (!(fields >> id >> kind) || kind == "->") continue;  // a waiter, not the holder
      if (!(fields >> mode >> access >> pid >> where) || pid <= 0 || pid == self_) continue;
      unsigned major_number = 0, minor_number = 0;
      unsigned long long inode = 0;
      if (std::sscanf(where.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3)
        continue;
      if (inode == st.st_ino && major_number == major(st.st_dev) &&
          minor_number == minor(st.st_dev))
        return Holder{static_cast<int>(pid), process_name(static_cast<int>(pid))};
    }
    return std::nullopt;
  }

  // A process with the device open, from its /proc/PID/fd links.
  std::optional<Holder> open_file_holder(const std::string& port) const {
    std::vector<std::string> names = {port};
    std::error_code ec;
    const fs::path real = fs::canonical(at(port), ec);
    if (!ec) names.push_back("/" + real.lexically_relative(view_.root).string());
    for (int pid : processes()) {
      if (pid == self_) continue;
      for (fs::directory_iterator it(at("/proc/" + std::to_string(pid) + "/fd"), ec), end;
           !ec && it != end; it.increment(ec)) {
        std::error_code link_error;
        const std::string target = fs::read_symlink(it->path(), link_error).string();
        if (!link_error && std::find(names.begin(), names.end(), target) != names.end())
          return Holder{pid, process_name(pid)};
      }
      ec.clear();
    }
    return std::nullopt;
  }

  std::pair<std::string, std::vector<std::string>> group_entry(gid_t gid) const {
    std::ifstream groups(at("/etc/group"));
    for (std::string line; std::getline(groups, line);) {
      // name:password:gid:member,member
      std::vector<std::string> parts;
      std::istringstream fields(line);
      for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
      if (parts.size() < 3 || parts[2] != std::to_string(gid)) continue;
      std::vector<std::string> members;
      if (parts.size() > 3) {
        std::istringstream list(parts[3]);
        for (std::string m; std::getline(list, m, ',');) members.push_back(m);
      }
      return {parts[0], members};
    }
    return {};
  }

  std::string user_name() const {
    std::ifstream users(at("/etc/passwd"));
    const std::string uid = std::to_string(geteuid());
    for (std::string line; std::getline(users, line);) {
      std::vector<std::string> parts;
      std::istringstream fields(line);
      for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
      if (parts.size() > 2 && parts[2] == uid) return parts[0];
    }
    return {};
  }

  static std::vector<unsigned> own_groups() {
    std::vector<gid_t> ids(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)) + 1);
    const int n = getgroups(static_cast<int>(ids.size()), ids.data());
    std::vector<unsigned> groups = {getegid()};
    for (int i = 0; i < n; ++i) groups.push_back(ids[static_cast<std::size_t>(i)]);
    return groups;
  }

  // The lines of the port's record in the udev database: its tags (logind
  // hands devices tagged "uaccess" to the user at the active seat) and the
  // properties its rules set.
  std::vector<std::string> udev_record(const std::string& port) const {
    std::error_code ec;
    const fs::path real = fs::canonical(at(port), ec);
    const std::string tty = (ec ? fs::path(port) : real).filename().string();
    const std::string device_numbers = read_first_line(at("/sys/class/tty/" + tty + "/dev"));
    std::vector<std::string> lines;
    if (device_numbers.empty()) return lines;
    std::ifstream record(at("/run/udev/data/c" + device_numbers));
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    return lines;
  }

  // The name of the udev rule file that starts brltty for a USB device with
  // these ids, empty when none does or brltty is not installed. udev reads a
  // file of a name from the first of its folders that has it, so a file in
  // /etc (a link to /dev/null, say) masks the packaged one.
  std::string brltty_rule_for(std::uint16_t vendor, std::uint16_t product) const {
    if (!brltty_installed()) return {};
    std::vector<std::string> seen;
    for (const char* folder :
         {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
      std::vector<fs::path> files;
      std::error_code ec;
      for (fs::directory_iterator it(at(folder), ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        if (!name.ends_with(".rules") || std::find(seen.begin(), seen.end(), name) != seen.end())
          continue;
        seen.push_back(name);
        if (brltty_rule_matches(file, vendor, product)) return name;
      }
    }
    return {};
  }

  bool brltty_installed() const {
    for (const char* program :
         {"/usr/bin/brltty", "/usr/sbin/brltty", "/bin/brltty", "/sbin/brltty"}) {
      std::error_code ec;
      if (fs::exists(at(program), ec)) return true;
    }
    return false;
  }

  // A rule of brltty's that matches the ids, in either form its rules use:
  // ENV{PRODUCT}=="1a86/7523/*" (hex without leading zeros) or
  // ATTRS{idVendor}=="1a86", ATTRS{idProduct}=="7523".
  bool brltty_rule_matches(const fs::path& file, std::uint16_t vendor,
                           std::uint16_t product) const {
    std::error_code ec;
    if (fs::read_symlink(file, ec) == "/dev/null") return false;  // masked
    std::ifstream rules(file);
    std::vector<std::string> lines;
    bool brltty = file.filename().string().find("brltty") != std::string::npos;
    for (std::string line; std::getline(rules, line);) {
      for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (line.find("brltty") != std::string::npos) brltty = true;
      const std::size_t start = line.find_first_not_of(" \t");
      if (start != std::string::npos && line[start] != '#') lines.push_back(line);
    }
    if (!brltty) return false;
    const std::string v = hex4(vendor);
    const std::string p = hex4(product);
    const std::string product_value = "\"" + short_hex(vendor) + "/" + short_hex(product) + "/";
    for (const std::string& line : lines) {
      if (line.find("env{product}") != std::string::npos &&
          line.find(product_value) != std::string::npos)
        return true;
      if (line.find("{idvendor}==\"" + v + "\"") != std::string::npos &&
          line.find("{idproduct}==\"" + p + "\"") != std::string::npos)
        return true;
    }
    return false;
  }

  static std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
  }
  static std::string short_hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
  }

  // A serial port shows up as a "ttyUSB0" or "tty" folder below the USB device.
  static bool has_tty(const fs::path& dir, int depth) {
    constexpr int kDepth = 3;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
      if (it->path().filename().string().starts_with("tty")) return true;
      if (depth < kDepth && has_tty(it->path(), depth + 1)) return true;
    }
    return false;
  }

  // An interface claimed through usbfs belongs to a program, not a driver;
  // the known grabbing service, when it runs, is that program.
  std::string taken_by(const fs::path& device) const {
    std::error_code ec;
    bool claimed = false;
    for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code link_error;
      const fs::path driver = fs::read_symlink(it->path() / "driver", link_error);
      if (!link_error && driver.filename() == "usbfs") claimed = true;
    }
    if (!claimed) return {};
    for (int pid : processes())
      if (process_name(pid) == "brltty") return "brltty";
    return "another program";
  }

  const SystemView& view_;
  int self_;
};

}  // namespace

void inspect_system(Diagnosis& d, const SystemView& system) {
  const SystemReader reader(system);
  for (PortReport& p : d.ports) {
    if (p.state == PortState::kInUse) {
      p.holder = reader.holder_of(p.port);
      p.modem_manager_ignores = reader.modem_manager_ignores(p.port);
    }
    if (p.state == PortState::kAccessDenied) reader.explain_denied(p);
  }
  reader.find_adapters(d);
}

}  // namespace kolva::doctor_detail
