#include "connection.h"

#include <span>

#include "device_table.h"
#include "ini_file.h"
#include "port_config.h"
#include "system_error.h"

namespace kolva::cli {
namespace {

const std::string kDialoutHint =
    "add yourself to the dialout group (sudo usermod -aG dialout $USER), log out and back in, "
    "and try again";

// `name` may carry where it came from: "/dev/ttyUSB0 (given with --port)".
std::string open_failure(const std::string& name, const OpenAttempt& failed) {
  switch (failed.failure) {
    case OpenFailure::kAccessDenied:
      return "You lack permission to open " + name + ": " + kDialoutHint + ".";
    case OpenFailure::kMissing:
      return "There is no serial port " + name +
             ": plug the cable in, or see `kolva-cli ports` for the ports there are.";
    case OpenFailure::kInUse:
      return name +
             " is in use by another program (perhaps the Kolva Prog Tool window): close it and "
             "try again.";
    case OpenFailure::kOwnTerminal:
      return name +
             " is a terminal that a session is using (perhaps your own), not the cable, so it "
             "was left alone: see `kolva-cli ports` for the serial ports there are.";
    case OpenFailure::kNotSerial:
    case OpenFailure::kOther:
      break;
  }
  const std::string reason =
      failed.system_error != 0 ? " (" + system_error_text(failed.system_error) + ")" : "";
  return name + " cannot be opened as a serial port" + reason +
         ": see `kolva-cli ports` for the ports there are.";
}

}  // namespace

std::string open_failure_sentence(const std::string& name, const OpenAttempt& failed) {
  return open_failure(name, failed);
}

std::string DeviceIdentity::version() const {
  return std::to_string(major) + "." + std::to_string(minor);
}

bool DeviceIdentity::has_settings() const {
  return holds_settings(code, major, minor);
}

std::string device_name(std::uint8_t code) {
  return device_description(code) + " (code " + std::to_string(code) + ")";
}

Connection::Connection(const Context& context)
    : context_(context), com_([this](const std::string& name, std::uint32_t baud) {
        // The reason a port cannot be had is kept for the failure sentence.
        OpenResult opened = context_.env.opener(name, baud);
        if (opened.port) {
          open_errors_.erase(name);
        } else {
          open_errors_[name] = {opened.failure, opened.system_error};
        }
        return opened;
      }) {
  com_.set_stop_request([this] { return context_.env.interrupted() != 0; });
  if (context_.common.trace) {
    trace_ = std::make_unique<WireTrace>(context_.output.err(), context_.start);
    com_.set_trace([this](TraceDirection d, std::uint8_t b) { trace_->on_byte(d, b); });
  }
}

Connection::~Connection() {
  com_.com_close();
  flush_trace();
}

std::vector<std::string> Connection::candidates() const {
  if (!context_.common.port.empty()) return {context_.common.port};
  std::vector<std::string> names;
  for (const PortInfo& port : context_.env.list_ports()) names.push_back(port.name);
  return names;
}

std::string Connection::search(const std::vector<std::string>& candidates) {
  port_ = com_.com_find_cable(candidates);
  return port_;
}

std::string Connection::no_cable_sentence(const std::vector<std::string>& candidates) const {
  if (candidates.empty()) return "No serial port was found: plug the cable in and try again.";
  if (candidates.size() == 1) {
    const auto failed = open_errors_.find(candidates.front());
    if (failed != open_errors_.end()) return open_failure(failed->first, failed->second);
    return "No cable answered on " + candidates.front() +
           ", the only port searched: plug the cable in and try again.";
  }
  std::string denied;
  for (const std::string& name : candidates) {
    const auto failed = open_errors_.find(name);
    if (failed != open_errors_.end() && failed->second.failure == OpenFailure::kAccessDenied)
      denied += (denied.empty() ? "" : ", ") + name;
  }
  const std::string searched =
      "No cable answered on any of the " + std::to_string(candidates.size()) + " serial ports";
  if (!denied.empty())
    return searched + ", and you lack permission to open " + denied + ": " + kDialoutHint + ".";
  return searched + ": plug the cable in and try again.";
}

void Connection::open_named(const std::string& name, const std::string& origin) {
  if (search({name}) != kNoCable) return;
  const auto failed = open_errors_.find(name);
  if (failed != open_errors_.end())
    throw CliError(ExitCode::kNoDevice, open_failure(name + " (" + origin + ")", failed->second));
  throw CliError(ExitCode::kNoDevice,
                 "No cable answered on " + name + " (" + origin +
                     "): check that the cable is plugged in, or search for it with "
                     "`kolva-cli find --save`.");
}

const std::string& Connection::open_cable() {
  if (!context_.common.port.empty()) {
    open_named(context_.common.port, "given with --port");
    return port_;
  }
  const IniFile ini(context_.env.working_dir / kIniFileName);
  const std::string recorded = ini.ReadString(kIniSection, kIniPortKey, kNoPortRecorded);
  if (!recorded.empty() && recorded != kNoPortRecorded) {
    open_named(recorded, "the port recorded in " + std::string(kIniFileName));
    return port_;
  }
  const std::vector<std::string> names = candidates();
  if (search(names) == kNoCable) throw CliError(ExitCode::kNoDevice, no_cable_sentence(names));
  return port_;
}

DeviceIdentity Connection::open_device() {
  open_cable();
  const Outcome check = com_.com_check_device_checked();
  if (check == Outcome::kPortGone)
    throw CliError(ExitCode::kNoDevice, cable_gone("checking for a device"));
  if (check == Outcome::kGarbled)
    throw CliError(ExitCode::kNoDevice,
                   "The cable on " + port_ +
                       " answers, and something behind it replies, but garbled: check that the "
                       "controller is firmly connected and powered, and try again.");
  if (check != Outcome::kDone)
    throw CliError(ExitCode::kNoDevice,
                   "The cable on " + port_ +
                       " answers, but no device does: connect the controller to the cable, "
                       "power it, and try again.");
  DeviceIdentity id;
  id.code = read_or_fail(PARAM_DEVICE_CODE, "its code");
  id.major = read_or_fail(PARAM_FW_MAJOR, "its firmware version");
  id.minor = read_or_fail(PARAM_FW_MINOR, "its firmware version");
  return id;
}

std::optional<std::uint8_t> Connection::read(std::uint8_t param) {
  return com_.com_read_param_checked(param).value_or_none();
}

std::string Connection::cable_gone(const std::string& doing) const {
  return "The cable on " + port_ + " went away while " + doing +
         " (pulled out, or the port failed): plug it back in and try again.";
}

std::uint8_t Connection::read_or_fail(std::uint8_t param, const std::string& what) {
  const ParamReply reply = com_.com_read_param_checked(param);
  if (reply.outcome == Outcome::kPortGone)
    throw CliError(ExitCode::kNoDevice, cable_gone("reading " + what));
  if (reply.outcome == Outcome::kGarbled)
    throw CliError(ExitCode::kNoDevice, "The device on " + port_ +
                                            " answered with a garbled reply (reading " + what +
                                            "): check the cable and the power, and try again.");
  if (!reply.ok())
    throw CliError(ExitCode::kNoDevice, "The device on " + port_ + " stopped answering (reading " +
                                            what +
                                            "): check the cable and the power, and try again.");
  return reply.value;
}

}  // namespace kolva::cli
