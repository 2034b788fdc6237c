#pragma once
// One function per subcommand. Each returns its exit code, or throws
// CliError to end with one sentence.
#include <optional>
#include <string>
#include <vector>

#include "context.h"

namespace kolva::cli {

struct PortsOptions {
  bool probe = false;
};
struct FindOptions {
  bool save = false;
};
struct GetOptions {
  std::vector<std::string> names;  // empty: all five
};
struct SetOptions {
  std::vector<std::string> assignments;  // NAME=VALUE
};
struct FileOptions {
  std::string file;
  bool force = false;    // restore: a backup made for another device code
  bool dry_run = false;  // restore: show what differs, write nothing
};
struct PackagesOptions {
  std::string dir;     // empty: the working directory
  std::string device;  // empty: the connected device's code
};
struct FlashOptions {
  std::string file;
  bool force = false;              // a package made for another device code
  bool yes = false;                // no confirmation asked
  bool again = false;              // the package of the upload the journal tells was cut short
  bool require_signature = false;  // only a package signed by a trusted key is sent
};
struct KeysOptions {
  std::string file;  // add: a minisign public key file
  std::string id;    // remove: the key's id
  bool yes = false;  // add: no confirmation asked
};

struct StationOptions {
  std::string firmware;              // a package
  std::string settings;              // a backup
  std::string device;                // empty: the package's code, else the backup's
  std::vector<std::string> ports;    // empty: every cable the search finds
  std::optional<std::string> units;  // as given; nothing: until stopped
  std::string log = "station-log.csv";
  bool reflash = false;
  // The shared database: libpq's connection string or URI; nothing: none.
  std::optional<std::string> database;
  // This station's name in the log and the database; nothing: the machine's.
  std::optional<std::string> station;
  // Only send what waits in the log to the database, then end.
  bool send_only = false;
};

ExitCode run_ports(Context& context, const PortsOptions& options);
ExitCode run_find(Context& context, const FindOptions& options);
ExitCode run_doctor(Context& context);
ExitCode run_info(Context& context);
ExitCode run_get(Context& context, const GetOptions& options);
ExitCode run_set(Context& context, const SetOptions& options);
ExitCode run_backup(Context& context, const FileOptions& options);
ExitCode run_restore(Context& context, const FileOptions& options);
ExitCode run_packages(Context& context, const PackagesOptions& options);
ExitCode run_flash(Context& context, const FlashOptions& options);
ExitCode run_station(Context& context, const StationOptions& options);
ExitCode run_keys_add(Context& context, const KeysOptions& options);
ExitCode run_keys_list(Context& context);
ExitCode run_keys_remove(Context& context, const KeysOptions& options);

// Asks `question` on standard error and reads a yes or no; no answer is a no.
bool confirmed(Context& context, const std::string& question);

}  // namespace kolva::cli
