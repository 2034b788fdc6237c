/*
 * Sorts SQLSTATEs, by two-character class or by whole code, into try again, stop, or pass over one
 * row.
 */
#include "unit_database.h"

namespace kolva {

DatabaseFault fault_of(std::string_view sqlstate) {
  if (sqlstate.empty() || sqlstate.starts_with("08") || sqlstate.starts_with("53") ||
      sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03" || sqlstate == "57014" ||
      sqlstate == "55P03" || sqlstate == "40001" || sqlstate == "40P01")
    return DatabaseFault::kTransient;
  return DatabaseFault::kRefused;
}

// fault_of() gives kRefused for these too, so insert() asks this first: a 23505 then costs one
// row, not the rest.
bool refuses_the_row(std::string_view sqlstate) {
  return sqlstate.starts_with("22") || sqlstate.starts_with("23") || sqlstate == "P0001";
}

}  // namespace kolva
