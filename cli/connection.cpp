/*
 * Finds the port, opens it and identifies the device, turning each failure into a CliError. Every
 * attempt, on a named port or in a search, goes through search(), which leaves the port's name in
 * port_ and each tried port's result in probes_. open_cable() decides which port to try, and
 * open_device() builds on it with the presence check and the reads of code and version. The
 * failure sentences are made from port_ and probes_, so they are meaningful only after an attempt.
 */
#include "connection.h"

#include "device_table.h"
#include "ini_file.h"
#include "port_choice.h"
#include "port_config.h"
#include "system_error.h"

namespace kolva::cli {
std::string DeviceIdentity::version() const {
  return firmware().text();
}

bool DeviceIdentity::has_settings() const {
  return holds_settings(code, major, minor);
}

std::string device_name(std::uint8_t code) {
  return device_description(code) + " (code " + std::to_string(code) + ")";
}

// Both callbacks capture this, so the object must stay where it was built; that is why copying is
// deleted. The stop request reads the signal afresh each time it is called. Without --trace,
// trace_ stays null and no trace callback is set.
Connection::Connection(const Context& context) : context_(context), com_(context.env.opener) {
  com_.set_stop_request([this] { return context_.env.interrupted() != 0; });
  if (context_.common.trace) {
    trace_ = std::make_unique<WireTrace>(context_.output.err(), context_.start);
    com_.set_trace([this](TraceDirection d, std::uint8_t b) { trace_->on_byte(d, b); });
  }
}

Connection::~Connection() {
  // Closed before the flush, so bytes traced up to and during the close are printed too.
  com_.com_close();
  flush_trace();
}

std::vector<std::string> Connection::candidates() const {
  if (!context_.common.port.empty()) return {context_.common.port};
  std::vector<std::string> names;
  for (const PortInfo& port : context_.env.list_ports()) names.push_back(port.name);
  return names;
}

// How each port fared is kept for the failure sentence.
std::string Connection::search(const std::vector<std::string>& candidates) {
  // A port the search did not get to keeps its earlier result: if COM3 failed to open before and
  // this search ends sooner, probes_ still knows why COM3 failed. port_ is replaced in any case,
  // by kNoCable when nothing answered.
  port_ = com_.com_find_cable(candidates);
  for (const PortProbe& probe : com_.last_search())
    if (probe.outcome != ProbeOutcome::kNotTried) probes_[probe.port] = probe;
  return port_;
}

Diagnosis Connection::diagnosis(const std::vector<std::string>& candidates) const {
  std::vector<PortProbe> probes;
  // One entry per candidate, in the order given. A port without a result still gets an entry with
  // just its name, so the diagnosis covers the whole list.
  for (const std::string& name : candidates) {
    const auto tried = probes_.find(name);
    probes.push_back(tried != probes_.end() ? tried->second : PortProbe{.port = name});
  }
  return diagnose(probes, context_.env.list_ports(), {.root = context_.env.system_root});
}

std::string Connection::no_cable_sentence(const std::vector<std::string>& candidates) const {
  return advice(diagnosis(candidates));
}

PortProbe Connection::try_named(const std::string& name) {
  search({name});
  const auto tried = probes_.find(name);
  return tried != probes_.end() ? tried->second : PortProbe{.port = name};
}

void Connection::fail_named(const PortProbe& tried, const std::string& origin) const {
  if (tried.outcome == ProbeOutcome::kOpenFailed)
    throw CliError(ExitCode::kNoDevice, named_port_advice(tried, origin, context_.env.list_ports(),
                                                          context_.env.system_root));
  throw CliError(ExitCode::kNoDevice,
                 "No cable answered on " + tried.port + " (" + origin +
                     "): check that the cable is plugged in, or search for it with "
                     "`kolva-cli find --save`.");
}

const std::string& Connection::open_cable() {
  // A port given with --port is the only one tried: if it fails, the command ends here, with no
  // fallback to the recorded port or a search.
  if (!context_.common.port.empty()) {
    const PortProbe tried = try_named(context_.common.port);
    if (tried.outcome != ProbeOutcome::kCableAnswered) fail_named(tried, "given with --port");
    return port_;
  }
  std::vector<std::string> names;
  // The text read before the command began is preferred; the file is read here only when the
  // context has none. names is filled by the search callback alone and stays empty if no search
  // takes place.
  const PortChoice choice = choose_port(
      recorded_port(context_.ini ? *context_.ini
                                 : IniText::read(context_.env.working_dir / kIniFileName)),
      {.try_port = [this](const std::string& name) { return try_named(name); },
       .search =
           [&] {
             names = candidates();
             return search(names);
           }});
  // Both callbacks go through search(), so port_ already holds the port that was opened last.
  if (choice.port != kNoCable) return port_;
  // With no search, the recorded port was the only one tried, so its own result gives the reason;
  // names is empty then and would explain nothing.
  if (!choice.searched)
    fail_named(*choice.recorded_failed, "the port recorded in " + std::string(kIniFileName));
  throw CliError(ExitCode::kNoDevice, no_cable_sentence(names));
}

DeviceIdentity Connection::open_device() {
  open_cable();
  // The presence check comes before the reads, so a cable without a device gets its own advice and
  // not the sentence about a device that stopped answering. Outcomes with a sentence of their own
  // are picked out first; the last test takes the rest.
  const Outcome check = com_.com_check_device_checked();
  if (check == Outcome::kPortGone)
    throw CliError(ExitCode::kNoDevice, cable_gone("checking for a device"));
  if (check == Outcome::kGarbled) throw CliError(ExitCode::kNoDevice, garbled_device_advice(port_));
  if (check != Outcome::kDone)
    throw CliError(ExitCode::kNoDevice,
                   "The cable on " + port_ +
                       " answers, but no device does: connect the controller to the cable, "
                       "power it, and try again.");
  DeviceIdentity id;
  id.code = read_or_fail(PARAM_DEVICE_CODE, "its code");
  const FirmwareVersionRead version = read_firmware_version(com_, ReadFault::kStop);
  // The two version bytes are used only after this check, since a failed read has no version to
  // give.
  if (!version.answered()) fail_read(version.outcome(), "its firmware version");
  id.major = version.major.value;
  id.minor = version.minor.value;
  return id;
}

std::optional<std::uint8_t> Connection::read(std::uint8_t param) {
  // Any failure becomes an empty value, a cable pulled out included. Use read_or_fail where the
  // reason matters.
  return com_.com_read_param_checked(param).value_or_none();
}

std::string Connection::cable_gone(const std::string& doing) const {
  return "The cable on " + port_ + " went away while " + doing +
         " (pulled out, or the port failed): plug it back in and try again.";
}

std::uint8_t Connection::read_or_fail(std::uint8_t param, const std::string& what) {
  const ParamReply reply = com_.com_read_param_checked(param);
  if (!reply.ok()) fail_read(reply.outcome, what);
  return reply.value;
}

// Outcomes other than a lost port or a garbled reply end in the last sentence. Callers must not
// pass kDone, which would be reported as a device that stopped answering.
void Connection::fail_read(Outcome outcome, const std::string& what) const {
  if (outcome == Outcome::kPortGone)
    throw CliError(ExitCode::kNoDevice, cable_gone("reading " + what));
  if (outcome == Outcome::kGarbled)
    throw CliError(ExitCode::kNoDevice, "The device on " + port_ +
                                            " answered with a garbled reply (reading " + what +
                                            "): check the cable and the power, and try again.");
  throw CliError(ExitCode::kNoDevice, "The device on " + port_ + " stopped answering (reading " +
                                          what +
                                          "): check the cable and the power, and try again.");
}

}  // namespace kolva::cli
