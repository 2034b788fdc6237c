// `doctor`: every port tried, each explained, and the one thing to do.
#include "commands.h"
#include "connection.h"
#include "port_doctor.h"

namespace kolva::cli {

// Each port is opened, probed for the cable and, where the cable answers,
// asked for a device as `info` asks for it; then closed again, so that every
// port is tried.
ExitCode run_doctor(Context& context) {
  Connection connection(context);
  std::vector<PortProbe> probes;
  for (const std::string& name : connection.candidates()) {
    const bool cable = connection.search({name}) != kNoCable;
    PortProbe probe = connection.com().last_search().front();
    if (cable) {
      probe.device = ask_device(connection.com());
      connection.com().com_close();
    }
    probes.push_back(std::move(probe));
  }
  const Diagnosis d = diagnose(probes, context.env.list_ports(), {.root = context.env.system_root});

  nlohmann::json& ports = context.output.result()["ports"] = nlohmann::json::array();
  for (const PortReport& p : d.ports) {
    nlohmann::json entry = {{"port", p.port},
                            {"description", p.description},
                            {"state", state_name(p.state)},
                            {"text", describe(p)}};
    if (!p.group.empty()) entry["group"] = p.group;
    if (p.holder) entry["holder"] = {{"pid", p.holder->pid}, {"name", p.holder->name}};
    ports.push_back(std::move(entry));
  }
  nlohmann::json& adapters = context.output.result()["adapters_without_port"] =
      nlohmann::json::array();
  for (const UsbAdapter& a : d.adapters_without_port) {
    nlohmann::json entry = {{"vendor", a.vendor},
                            {"product", a.product},
                            {"chip", a.chip},
                            {"taken_by", a.grabbed_by},
                            {"text", describe(a)}};
    if (!a.brltty_rule.empty()) entry["brltty_rule"] = a.brltty_rule;
    if (a.problem != 0) entry["problem"] = a.problem;
    adapters.push_back(std::move(entry));
  }
  const std::string sentence = advice(d);
  context.output.result()["advice"] = sentence;

  // The advice is the report's last line: on standard output when all is
  // well, else as the failure sentence.
  context.output.text() << port_lines(d);
  if (!connection_works(d)) throw CliError(ExitCode::kNoDevice, sentence);
  context.output.text() << sentence << '\n';
  return ExitCode::kDone;
}

}  // namespace kolva::cli
