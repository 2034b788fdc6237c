#pragma once
// The port a command talks through and the device behind it: the port given
// with --port, else the one recorded in "KVAT.ini", else a cable search; then
// the presence check and the device's identity. Every failure ends the
// command with a sentence that says which of these went wrong.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comport.h"
#include "context.h"
#include "firmware_version.h"
#include "port_doctor.h"
#include "wire_trace.h"

namespace kolva::cli {

struct DeviceIdentity {
  std::uint8_t code = 0;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;

  FirmwareVersion firmware() const { return {major, minor}; }
  std::string version() const;
  // The card, and a device without firmware (0.0), hold no settings.
  bool has_settings() const;
};

// "Zetlin Kolva 20 (code 72)", or "Unsupported Device (code 7)".
std::string device_name(std::uint8_t code);

class Connection {
 public:
  explicit Connection(const Context& context);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The ports a search probes, in order (or only --port when it was given).
  std::vector<std::string> candidates() const;
  // The cable search; the port that answered stays open. kNoCable when none.
  std::string search(const std::vector<std::string>& candidates);
  // How each of `candidates` fared in the searches so far, explained.
  Diagnosis diagnosis(const std::vector<std::string>& candidates) const;
  // Why a search of `candidates` found nothing, and what to try.
  std::string no_cable_sentence(const std::vector<std::string>& candidates) const;

  // Opens the port the command should use and checks that the cable answers.
  // Throws CliError kNoDevice.
  const std::string& open_cable();
  // open_cable, then the presence check and the code and version reads.
  // Throws CliError kNoDevice.
  DeviceIdentity open_device();

  // One parameter; nothing when the device did not answer.
  std::optional<std::uint8_t> read(std::uint8_t param);
  // The same, ending the command when the device did not answer.
  std::uint8_t read_or_fail(std::uint8_t param, const std::string& what);
  // Ends the command for a read of `what` that ended in `outcome`, not kDone.
  [[noreturn]] void fail_read(Outcome outcome, const std::string& what) const;
  // The sentence for a cable that went away while `doing` something.
  std::string cable_gone(const std::string& doing) const;

  // Prints the trace's pending bytes, so that what follows on the error
  // stream comes after them.
  void flush_trace() {
    if (trace_) trace_->flush();
  }

  // The signal that asked the command to stop; 0 while none has.
  int interrupted() const { return context_.env.interrupted(); }

  Comport& com() { return com_; }
  const std::string& port() const { return port_; }

 private:
  // Opens a port named by the user or by "KVAT.ini" and asks the cable: how it fared.
  PortProbe try_named(const std::string& name);
  // Ends the command, saying why the named port, which fared as `tried`, did not serve.
  [[noreturn]] void fail_named(const PortProbe& tried, const std::string& origin) const;

  const Context& context_;
  std::unique_ptr<WireTrace> trace_;         // outlives com_, which reports to it
  std::map<std::string, PortProbe> probes_;  // how each port fared when last tried
  Comport com_;
  std::string port_;
};

}  // namespace kolva::cli
