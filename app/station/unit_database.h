#pragma once
// The stations' shared record: the table station_units of a PostgreSQL
// database, where every station's log is sent (see station_sender.h). This is
// what the sender needs of it; unit_database_postgres.cpp holds every call of
// the client library, and a build without that library (Windows) has
// unit_database_win32.cpp, which says so.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolva {

using TimePoint = std::chrono::steady_clock::time_point;
// When a call gives up: asked again while the call waits, so that another
// thread can bring it forward (a station that is ending).
using Deadline = std::function<TimePoint()>;

// How a failed call is to be taken.
enum class DatabaseFault {
  kTransient,  // the server or the way to it is away for now: try again later
  kRefused,    // it will not work until someone changes something: stop
};

struct DatabaseError {
  DatabaseFault fault = DatabaseFault::kTransient;
  std::string sqlstate;  // empty when no server answered
  std::string text;      // what went wrong, one line, without a full stop
};

// By the SQLSTATE's class: a lost or failed connection (08), the server
// shutting down, crashed or starting (57P01, 57P02, 57P03), too little of
// something (53: too many connections, a full disk), a statement cancelled
// (57014), a lock not had in time (55P03) and serialisation failures (40001, 40P01) are transient,
// as is no SQLSTATE at all (no server answered); everything else is refused.
DatabaseFault fault_of(std::string_view sqlstate);
// Whether the error refuses one row for what it holds (a value of the wrong
// form (22), a constraint (23), a trigger's exception (P0001)), so that the
// rows after it can still go.
bool refuses_the_row(std::string_view sqlstate);

// One row of the log, its fields in the log's column order (StationLog::header()).
using LogRow = std::vector<std::string>;

using DatabaseResult = std::optional<DatabaseError>;  // nothing: done

class UnitDatabase {
 public:
  virtual ~UnitDatabase() = default;

  // "database kolva at db1:5432": the host, port and database, nothing more
  // (never a password).
  virtual std::string name() const = 0;
  // Connects, within the connection's time-out and `deadline`; makes the
  // table when it is missing, and checks its shape, its schema version and
  // the right to insert into it.
  virtual DatabaseResult connect(const Deadline& deadline) = 0;
  // What insert() did.
  struct Inserted {
    // The first rows, answered: each committed, or refused for what it holds
    // (refuses_the_row()).
    std::size_t answered = 0;
    // Those among them that were refused, by their index in the rows.
    std::vector<std::pair<std::size_t, DatabaseError>> refused;
    DatabaseResult error;  // what stopped the rest
  };
  // Inserts the rows in order, each in a commit of its own (a unit already
  // there is left as it is), all sent before the answers are read: the
  // network's round trip is paid once, not once a row. Every answer is read,
  // so a row refused for what it holds stops none after it. The commits may
  // reach the server's disk only at make_durable(); the last one waits for
  // the disk itself, which saves that wait when it changed the table.
  virtual Inserted insert(const std::vector<LogRow>& rows, const Deadline& deadline) = 0;
  // Which of `unit_ids` the table does not hold (its commits on the disk or
  // not): what the progress recorded beside the log is checked against.
  struct Missing {
    std::vector<std::string> unit_ids;
    DatabaseResult error;
  };
  virtual Missing missing(const std::vector<std::string>& unit_ids, const Deadline& deadline) = 0;
  // Returns once every commit made so far is on the server's disk.
  virtual DatabaseResult make_durable(const Deadline& deadline) = 0;
  virtual void disconnect() = 0;
};

// What make_unit_database() gives.
struct UnitDatabaseOrWhy {
  std::unique_ptr<UnitDatabase> database;
  std::string why_not;  // a sentence, when there is no database
};

// The database a libpq connection string or URI names ("host=db1
// dbname=line", "postgresql://db1/line"); libpq's environment variables,
// ~/.pgpass and service files apply. `host_lookup`: how a host's name is
// looked up, its addresses as text (a test's own; empty: the system's).
UnitDatabaseOrWhy make_unit_database(
    const std::string& conninfo,
    std::function<std::vector<std::string>(const std::string& name)> host_lookup = {});

}  // namespace kolva
