// `ports` and `find`: the serial ports and the cable search.
#include <algorithm>
#include <iomanip>

#include "commands.h"
#include "connection.h"
#include "file_checks.h"
#include "ini_file.h"
#include "platform_error.h"
#include "port_config.h"
#include "system_error.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva::cli {

ExitCode run_ports(Context& context, const PortsOptions& options) {
  const std::vector<PortInfo> ports = context.env.list_ports();
  Connection connection(context);
  std::ostream& text = context.output.text();
  nlohmann::json& list = context.output.result()["ports"] = nlohmann::json::array();
  if (ports.empty()) text << "No serial ports found.\n";

  // Names and descriptions come from the system, and are shown escaped.
  std::size_t width = 0;
  for (const PortInfo& p : ports) width = std::max(width, escaped(p.name).size());
  std::vector<std::string> names;
  bool cable_found = false;
  for (const PortInfo& p : ports) {
    names.push_back(p.name);
    nlohmann::json entry = {{"name", p.name}, {"description", p.description}};
    text << std::left << std::setw(static_cast<int>(width + 2)) << escaped(p.name)
         << (p.description.empty() ? "-" : escaped(p.description));
    if (options.probe) {
      const bool cable = connection.search({p.name}) != kNoCable;
      cable_found = cable_found || cable;
      entry["cable"] = cable;
      if (cable) text << "  <- the cable answers here";
    }
    text << '\n';
    list.push_back(std::move(entry));
  }
  if (options.probe && !cable_found)
    throw CliError(ExitCode::kNoDevice, connection.no_cable_sentence(names));
  return ExitCode::kDone;
}

ExitCode run_find(Context& context, const FindOptions& options) {
  const std::filesystem::path ini_path = context.env.working_dir / kIniFileName;
  if (options.save) require_ini_to_write(ini_path);  // before the search opens any port
  Connection connection(context);
  const std::vector<std::string> names = connection.candidates();
  const std::string found = connection.search(names);
  if (found == kNoCable) throw CliError(ExitCode::kNoDevice, connection.no_cable_sentence(names));
  context.output.text() << escaped(found) << '\n';
  context.output.result()["port"] = found;
  if (!options.save) return ExitCode::kDone;

  // Recorded as the window's cable search records it, by the port's lasting
  // name where the system has one, so that a replugged adapter that got
  // another number is still found.
  const std::string stable = stable_port_name(found, context.env.system_root);
  const std::string recorded = stable.empty() ? found : stable;
  IniFile ini(ini_path);
  try {
    ini.WriteString(kIniSection, kIniPortKey, recorded);
    ini.UpdateFile();
  } catch (const FileWriteError& e) {
    const std::string reason = system_reason(e.reason());
    throw CliError(ExitCode::kBadInput,
                   std::string(e.what()) + reason +
                       ": make the working directory writable, or run the command elsewhere.");
  }
  context.output.text() << "Recorded in " << path_text(ini.path())
                        << (stable.empty() ? "" : " as " + escaped(stable)) << '\n';
  context.output.result()["saved_to"] = path_to_utf8(ini.path());
  context.output.result()["saved_port"] = recorded;
  return ExitCode::kDone;
}

}  // namespace kolva::cli
