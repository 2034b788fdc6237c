#include "unit_database.h"

namespace kolva {

// The Windows build has no PostgreSQL client library yet.
UnitDatabaseOrWhy make_unit_database(const std::string&,
                                     std::function<std::vector<std::string>(const std::string&)>) {
  return {nullptr,
          "This build of kolva-cli for Windows cannot send the log to a database yet: run the "
          "station without --database (the log keeps every unit), or on Linux."};
}

}  // namespace kolva
