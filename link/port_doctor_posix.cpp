// What Linux shows about a port that did not open, read through a root
// folder: the lock and the open files in /proc, the device file's group,
// logind's tag in the udev database, and the USB adapters in /sys that have
// no serial port.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <algorithm>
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
    report.seat_access = seat_tagged(report.port);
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
      d.adapters_without_port.push_back({*vendor, *product, *chip, taken_by(it->path())});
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

  // logind hands devices tagged "uaccess" to the user at the active seat.
  bool seat_tagged(const std::string& port) const {
    std::error_code ec;
    const fs::path real = fs::canonical(at(port), ec);
    const std::string tty = (ec ? fs::path(port) : real).filename().string();
    const std::string device_numbers = read_first_line(at("/sys/class/tty/" + tty + "/dev"));
    if (device_numbers.empty()) return false;
    std::ifstream record(at("/run/udev/data/c" + device_numbers));
    for (std::string line; std::getline(record, line);)
      if (line == "G:uaccess" || line == "Q:uaccess") return true;
    return false;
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
    if (p.state == PortState::kInUse) p.holder = reader.holder_of(p.port);
    if (p.state == PortState::kAccessDenied) reader.explain_denied(p);
  }
  reader.find_adapters(d);
}

}  // namespace kolva::doctor_detail
