// Every call of the PostgreSQL client library (libpq): the connection, the
// table station_units and its schema version, and one commit per unit.
// Every wait is bounded: the socket is polled against the caller's deadline,
// and TCP keepalives find a network that went silent.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csv_reader.h"
#include "host_lookup.h"
#include "station_log.h"
#include "text_escape.h"
#include "unit_database.h"
#include "unit_id.h"

namespace kolva {
namespace {

using namespace std::chrono_literals;

// Unless the connection string or PGCONNECT_TIMEOUT says otherwise.
constexpr std::chrono::seconds kConnectTimeout = 5s;
// The table's layout as this version makes and reads it; a later version
// that changes it migrates from the number kept in station_units_schema.
constexpr int kSchemaVersion = 1;
constexpr const char* kInsertStatement = "kolva_insert_unit";
constexpr const char* kInsertDurably = "kolva_insert_unit_durably";
// How long one wait on the socket lasts before the deadline is asked again.
constexpr std::chrono::milliseconds kPollSlice = 100ms;
// How often the server is asked whether its disk holds the commits yet.
constexpr std::chrono::milliseconds kFlushPoll = 10ms;
// The time the start check's trial row holds.
constexpr const char* kTrialTime = "2000-01-01T00:00:00Z";
// The server ends a statement of the sender's that waits this long for a
// lock, or runs this long, itself: within the sender's own time-out for a
// call (20 s), so that a connection it gives up holds no statement that
// still waits on the server, and a long lock never piles connections up.
constexpr std::chrono::seconds kLockTimeout = 10s;
constexpr std::chrono::seconds kStatementTimeout = 15s;

// A column of the table, for one column of the log.
struct Column {
  std::string name;   // the log's name, with '-' as '_'
  std::string type;   // as CREATE TABLE takes it
  std::string shown;  // as format_type() tells it
  bool not_null = false;
};

Column column_for(std::string log_name) {
  std::replace(log_name.begin(), log_name.end(), '-', '_');
  Column c{log_name, "text", "text", false};
  if (log_name == "unit_id") {
    c.type = c.shown = "uuid";
  } else if (log_name == "time") {
    c.type = "timestamptz";
    c.shown = "timestamp with time zone";
  } else if (log_name == "device_code" || log_name == "retries") {
    c.type = c.shown = "integer";
  } else if (log_name == "flashed") {
    c.type = c.shown = "boolean";
  }
  static const char* const kRequired[] = {"unit_id", "station", "time",   "port",
                                          "flashed", "retries", "result", "message"};
  c.not_null =
      std::find(std::begin(kRequired), std::end(kRequired), log_name) != std::end(kRequired);
  return c;
}

// The table's columns in the log's order.
const std::vector<Column>& columns() {
  static const std::vector<Column> list = [] {
    std::vector<Column> out;
    for (const std::string& name : csv_fields(StationLog::header()).fields)
      out.push_back(column_for(name));
    return out;
  }();
  return list;
}

// A text as the database takes it: text that is not UTF-8 (a port's name
// is any bytes) has each stray byte written as \xHH and each backslash
// doubled, from which the bytes can be told again; UTF-8 goes as it is.
std::string text_for_database(std::string_view text) {
  if (is_utf8(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The longest UTF-8 sequence that starts here is kept whole.
      std::size_t length = 4;
      while (length > 1 && !(i + length <= text.size() && is_utf8(text.substr(i, length))))
        --length;
      if (length > 1) {
        out.append(text.substr(i, length));
        i += length - 1;
        continue;
      }
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

std::string create_table_sql() {
  // The unit's id and its station first, as people read the table.
  std::string sql = "CREATE TABLE IF NOT EXISTS station_units (unit_id uuid PRIMARY KEY, ";
  for (const std::string first : {"station", ""})
    for (const Column& c : columns()) {
      if (c.name == "unit_id" || (first.empty() ? c.name == "station" : c.name != first)) continue;
      sql += quoted(c.name) + " " + c.type + (c.not_null ? " NOT NULL, " : ", ");
    }
  return sql + "received_at timestamptz NOT NULL DEFAULT now())";
}

// The insert; `durably`: its commit waits for the server's disk, whatever
// the session's synchronous_commit (a setting local to its transaction).
std::string insert_sql(bool durably) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < columns().size(); ++i) {
    const Column& c = columns()[i];
    names += (i ? ", " : "") + quoted(c.name);
    values += (i ? ", $" : "$") + std::to_string(i + 1) + "::" + c.type;
  }
  const std::string tail = " ON CONFLICT (unit_id) DO NOTHING";
  if (!durably) return "INSERT INTO station_units (" + names + ") VALUES (" + values + ")" + tail;
  return "WITH durably AS (SELECT set_config('synchronous_commit', 'on', true)) "
         "INSERT INTO station_units (" +
         names + ") SELECT " + values + " FROM durably" + tail;
}

std::string first_line(std::string text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// The SQLSTATE in a verbose error text ("FATAL:  28P01: password
// authentication failed ..."), whatever language the severity is in, and
// the message after it.
std::pair<std::string, std::string> sqlstate_in(const std::string& text) {
  for (std::size_t at = text.find(":  "); at != std::string::npos; at = text.find(":  ", at + 1)) {
    const std::size_t code = at + 3;
    if (code + 7 > text.size() || text.compare(code + 5, 2, ": ") != 0) continue;
    const bool alnum =
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(code),
                    text.begin() + static_cast<std::ptrdiff_t>(code + 5), [](char c) {
                      return std::isdigit(static_cast<unsigned char>(c)) ||
                             std::isupper(static_cast<unsigned char>(c));
                    });
    if (alnum) return {text.substr(code, 5), first_line(text.substr(code + 7))};
  }
  return {"", first_line(text)};
}

DatabaseError error_of(std::string sqlstate, std::string text) {
  return {fault_of(sqlstate), std::move(sqlstate), std::move(text)};
}

DatabaseError refused(std::string text) {
  return {DatabaseFault::kRefused, "", std::move(text)};
}

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

class PostgresDatabase : public UnitDatabase {
 public:
  PostgresDatabase(std::string conninfo, HostLookup host_lookup)
      : conninfo_(std::move(conninfo)), host_lookup_(std::move(host_lookup)) {}
  ~PostgresDatabase() override { disconnect(); }

  std::string name() const override { return name_; }

  DatabaseResult connect(const Deadline& deadline) override {
    disconnect();
    const TimePoint started = std::chrono::steady_clock::now();
    const TimePoint lookup_by = started + lookup_timeout();
    Targets targets;
    if (auto error = look_up_hosts([&] { return std::min(deadline(), lookup_by); }, targets))
      return error;
    // Defaults first: what the connection string sets wins over them.
    std::vector<const char*> keys = {"fallback_application_name", "keepalives",
                                     "keepalives_idle",           "keepalives_interval",
                                     "keepalives_count",          "tcp_user_timeout"};
    std::vector<const char*> values = {"kolva-cli", "1", "10", "5", "3", "30000"};
    const std::string timeout = std::to_string(kConnectTimeout.count());
    if (const char* set = std::getenv("PGCONNECT_TIMEOUT"); !set || !*set) {
      keys.push_back("connect_timeout");
      values.push_back(timeout.c_str());
    }
    keys.push_back("dbname");
    values.push_back(conninfo_.c_str());
    if (!targets.hostaddr.empty()) {
      // After the string: the addresses found here stand.
      keys.insert(keys.end(), {"host", "hostaddr"});
      values.insert(values.end(), {targets.host.c_str(), targets.hostaddr.c_str()});
      if (!targets.port.empty()) {
        keys.push_back("port");
        values.push_back(targets.port.c_str());
      }
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectStartParams(keys.data(), values.data(), 1);
    if (conn_ == nullptr) return DatabaseError{DatabaseFault::kTransient, "", "out of memory"};
    // The SQLSTATE goes into the text of a refused login, the one place it
    // can be read from.
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    // The server's notices (a table that is there already) are not the
    // station's to print.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    name_ = describe();
    const TimePoint timeout_at = std::chrono::steady_clock::now() + connect_timeout();
    const Deadline connecting = [&] { return std::min(deadline(), timeout_at); };
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
      if (PQstatus(conn_) == CONNECTION_BAD || state == PGRES_POLLING_FAILED)
        return connection_failed();
      if (state == PGRES_POLLING_OK) break;
      if (!wait_socket(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, connecting)) {
        disconnect();
        return no_answer_since(started);
      }
      state = PQconnectPoll(conn_);
    }
    // With several hosts, the one connected to.
    name_ = describe();
    PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
    if (PQsetnonblocking(conn_, 1) != 0) return lost();
    // Each unit commits on its own without waiting for the server's disk;
    // make_durable() then waits once for all of them.
    if (auto error =
            simple("SET synchronous_commit = off; SET lock_timeout = '" +
                       std::to_string(kLockTimeout.count()) + "s'; SET statement_timeout = '" +
                       std::to_string(kStatementTimeout.count()) + "s'",
                   deadline))
      return error;
    if (auto error = prepare_table(deadline)) return error;
    return std::nullopt;
  }

  Inserted insert(const std::vector<LogRow>& rows, const Deadline& deadline) override {
    for (const LogRow& row : rows)
      if (row.size() != columns().size())
        return {0,
                {},
                refused("a row of the log has " + std::to_string(row.size()) + " fields, not " +
                        std::to_string(columns().size()))};
    if (!conn_) return {0, {}, DatabaseError{DatabaseFault::kTransient, "", "not connected"}};
    if (rows.empty()) return {};
    // In libpq's pipeline mode: each insert and its sync point (the commit)
    // are queued and sent, and the answers read after, in order.
    if (!PQenterPipelineMode(conn_)) return {0, {}, lost()};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const char* statement = i + 1 == rows.size() ? kInsertDurably : kInsertStatement;
      if (!send_prepared(statement, rows[i]) || !PQpipelineSync(conn_)) return {0, {}, lost()};
      // Read what has come meanwhile, so that neither side's buffer fills up.
      if (!PQconsumeInput(conn_)) return {0, {}, lost()};
    }
    // Every row's answer is read: the server commits the rows after one it
    // refused, and what it committed is what counts.
    Inserted inserted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Reply answer = pipeline_reply(deadline);
      if (!conn_) return {inserted.answered, std::move(inserted.refused), answer.error};
      if (inserted.error) continue;
      if (answer.error && refuses_the_row(answer.error->sqlstate))
        inserted.refused.emplace_back(i, *answer.error);
      else if (answer.error)
        inserted.error = answer.error;
      if (!inserted.error) ++inserted.answered;
    }
    if (!PQexitPipelineMode(conn_)) return {inserted.answered, std::move(inserted.refused), lost()};
    // After such an error the connection's state is not worth keeping.
    if (inserted.error) disconnect();
    return inserted;
  }

  Missing missing(const std::vector<std::string>& unit_ids, const Deadline& deadline) override {
    if (unit_ids.empty()) return {};
    std::string list = "{";
    for (const std::string& id : unit_ids) {
      if (!is_unit_id(id)) return {{}, refused("\"" + id + "\" is no unit id")};
      list += (list.size() > 1 ? "," : "") + id;
    }
    list += "}";
    const char* param = list.c_str();
    if (!conn_) return {{}, DatabaseError{DatabaseFault::kTransient, "", "not connected"}};
    if (!PQsendQueryParams(conn_,
                           "SELECT i FROM unnest($1::uuid[]) WITH ORDINALITY AS t(u, i) "
                           "WHERE NOT EXISTS (SELECT 1 FROM station_units WHERE unit_id = u)",
                           1, nullptr, &param, nullptr, nullptr, 0))
      return {{}, lost()};
    Reply answer = reply(deadline);
    if (answer.error) return {{}, answer.error};
    Missing out;
    for (int i = 0; answer.result && i < PQntuples(answer.result.get()); ++i) {
      const long at = std::atol(PQgetvalue(answer.result.get(), i, 0));
      if (at >= 1 && static_cast<std::size_t>(at) <= unit_ids.size())
        out.unit_ids.push_back(unit_ids[static_cast<std::size_t>(at - 1)]);
    }
    return out;
  }

  DatabaseResult make_durable(const Deadline& deadline) override {
    // The commits so far stand in the server's write-ahead log before the
    // point it is writing at now; once its disk holds the log up to there,
    // they survive a crash of the server. A commit that waited for the disk
    // has put it there already; else the WAL writer does within
    // wal_writer_delay (200 ms unless set otherwise). A commit without a
    // change (a unit the table has) writes nothing, so it cannot serve.
    DatabaseResult error;
    const std::optional<Rows> written =
        query("SELECT pg_current_wal_insert_lsn()", deadline, error);
    if (!written) return error;
    const std::string lsn = (*written)[0][0];
    if (lsn.empty() || lsn.find_first_not_of("0123456789ABCDEFabcdef/") != std::string::npos)
      return refused("the server tells its log position as \"" + lsn + "\"");
    for (;;) {
      const std::optional<Rows> flushed =
          query("SELECT pg_current_wal_flush_lsn() >= '" + lsn + "'::pg_lsn", deadline, error);
      if (!flushed) return error;
      if ((*flushed)[0][0] == "t") return std::nullopt;
      const auto left = deadline() - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return timed_out();
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kFlushPoll, left));
    }
  }

  void disconnect() override {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

 private:
  std::string describe() const {
    const char* host = PQhost(conn_);
    const char* port = PQport(conn_);
    const char* db = PQdb(conn_);
    return std::string("database ") + (db ? db : "?") + " at " +
           (host && *host ? host : "localhost") + ":" + (port && *port ? port : "5432");
  }

  // The time waited, as the bound that ended it (the connection's time-out,
  // or the caller's deadline when sooner).
  static DatabaseError no_answer_since(TimePoint started) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const long long tenths = (waited.count() + 50) / 100;
    const std::string text = tenths >= 100 || tenths % 10 == 0
                                 ? std::to_string((tenths + 5) / 10)
                                 : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    return DatabaseError{DatabaseFault::kTransient, "", "no answer within " + text + " s"};
  }

  // The connection's time-out as the string or PGCONNECT_TIMEOUT sets it,
  // before there is a connection to ask.
  std::chrono::seconds lookup_timeout() const {
    std::chrono::seconds timeout = kConnectTimeout;
    if (const char* set = std::getenv("PGCONNECT_TIMEOUT"); set && *set)
      timeout = std::chrono::seconds(std::max(2, std::atoi(set)));
    if (const std::optional<std::string> set = option("connect_timeout"); set && !set->empty())
      timeout = std::chrono::seconds(std::max(2, std::atoi(set->c_str())));
    return timeout;
  }

  // A keyword's value in the connection string, nothing when not given.
  std::optional<std::string> option(const std::string& keyword) const {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), &error);
    if (error) PQfreemem(error);
    if (!options) return std::nullopt;
    std::optional<std::string> value;
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (keyword == o->keyword && o->val) value = o->val;
    PQconninfoFree(options);
    return value;
  }

  // libpq looks host names up before it connects, without a bound: each is
  // looked up here, within `deadline`, and libpq is given every address as
  // a host of its own (host, hostaddr and, when it lists one a host, port),
  // to try in turn. Left to libpq when the addresses or a service file are
  // given.
  struct Targets {
    std::string host, hostaddr, port;  // empty: as the string says
  };
  DatabaseResult look_up_hosts(const Deadline& deadline, Targets& targets) const {
    const auto env = [](const char* name) {
      const char* value = std::getenv(name);
      return value && *value ? std::optional<std::string>(value) : std::nullopt;
    };
    if (option("hostaddr") || env("PGHOSTADDR") || option("service") || env("PGSERVICE"))
      return std::nullopt;
    const std::vector<std::string> hosts =
        split(option("host").value_or(env("PGHOST").value_or("")));
    std::vector<std::string> ports = split(option("port").value_or(env("PGPORT").value_or("")));
    if (ports.size() != hosts.size()) ports.clear();  // one port for every host, or none
    Targets found;
    bool any = false;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      std::vector<std::string> addresses = {""};
      if (needs_lookup(hosts[i])) {
        const LookedUp looked = look_up(host_lookup_, hosts[i], deadline);
        if (!looked.in_time)
          return DatabaseError{DatabaseFault::kTransient, "",
                               "the name " + hosts[i] + " was not looked up in time"};
        if (looked.addresses.empty())
          return DatabaseError{DatabaseFault::kTransient, "",
                               "the name " + hosts[i] + " is not known"};
        addresses = looked.addresses;
        any = true;
      }
      for (const std::string& address : addresses) {
        const std::string comma = found.host.empty() && found.hostaddr.empty() ? "" : ",";
        found.host += comma + hosts[i];
        found.hostaddr += comma + address;
        if (!ports.empty()) found.port += comma + ports[i];
      }
    }
    if (any) targets = found;
    return std::nullopt;
  }

  static std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
      const std::size_t comma = list.find(',', at);
      out.push_back(list.substr(at, comma == std::string::npos ? comma : comma - at));
      if (comma == std::string::npos) return out;
      at = comma + 1;
    }
  }

  // A name, not a socket's folder nor an address.
  static bool needs_lookup(const std::string& host) {
    if (host.empty() || host.front() == '/' || host.front() == '@') return false;
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) != 1 &&
           ::inet_pton(AF_INET6, host.c_str(), address) != 1;
  }

  std::chrono::seconds connect_timeout() const {
    // What libpq would use for a blocking connection, from the string or the
    // environment; at least 2 s, as libpq itself takes it.
    std::chrono::seconds timeout = kConnectTimeout;
    if (PQconninfoOption* options = PQconninfo(conn_)) {
      for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string(o->keyword) == "connect_timeout" && o->val && *o->val)
          timeout = std::chrono::seconds(std::max(2, std::atoi(o->val)));
      PQconninfoFree(options);
    }
    return timeout;
  }

  DatabaseError connection_failed() {
    const bool needs_password = PQconnectionNeedsPassword(conn_);
    auto [sqlstate, text] = sqlstate_in(PQerrorMessage(conn_));
    disconnect();
    if (needs_password)
      return refused(
          "it asks for a password and none was given (set PGPASSWORD, or put it in "
          "~/.pgpass)");
    // A value libpq cannot take (port=5491x, sslmode=bogus) or TLS asked of a
    // server without it never works: no outage to wait out.
    if (sqlstate.empty() &&
        (text.starts_with("invalid ") || text.find("but SSL was required") != std::string::npos))
      return refused(std::move(text));
    return error_of(std::move(sqlstate), std::move(text));
  }

  DatabaseError lost() {
    std::string text = first_line(conn_ ? PQerrorMessage(conn_) : "not connected");
    disconnect();
    return DatabaseError{DatabaseFault::kTransient, "", text.empty() ? "connection lost" : text};
  }

  // Waits until the socket is ready for `events` or the deadline passes.
  bool wait_socket(short events, const Deadline& deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline() - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // In short slices: the deadline may be brought forward meanwhile.
      pollfd fd{PQsocket(conn_), events, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // the next libpq call tells the error
    }
  }

  DatabaseError timed_out() {
    disconnect();
    return DatabaseError{DatabaseFault::kTransient, "", "no answer in time"};
  }

  // A statement's answer: its last result, or the first error.
  struct Reply {
    Result result;
    DatabaseResult error;
  };

  Reply failed(DatabaseError error) { return {nullptr, std::move(error)}; }

  // Sends what is queued and reads the statement's results; `keep`: the
  // connection stays after an error.
  Reply reply(const Deadline& deadline, bool keep = false) {
    for (int flushed; (flushed = PQflush(conn_)) != 0;) {
      if (flushed < 0) return failed(lost());
      if (!wait_socket(POLLIN | POLLOUT, deadline)) return failed(timed_out());
      if (!PQconsumeInput(conn_)) return failed(lost());
    }
    Reply answer;
    for (;;) {
      while (PQisBusy(conn_)) {
        if (!wait_socket(POLLIN, deadline)) return failed(timed_out());
        if (!PQconsumeInput(conn_)) return failed(lost());
      }
      Result r(PQgetResult(conn_));
      if (!r) break;
      const ExecStatusType status = PQresultStatus(r.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !answer.error) {
        const char* sqlstate = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const char* primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        answer.error = error_of(sqlstate ? sqlstate : "",
                                first_line(primary ? primary : PQresultErrorMessage(r.get())));
      }
      answer.result = std::move(r);
    }
    // After an error the connection's state is not worth keeping.
    if (answer.error && !keep) disconnect();
    return answer;
  }

  // The next answer in pipeline mode: the statement's result, then its sync
  // point.
  Reply pipeline_reply(const Deadline& deadline) {
    Reply answer;
    for (;;) {
      // Waits for the socket to be writable only while there is output left.
      for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed < 0) return failed(lost());
        if (!PQisBusy(conn_)) break;
        if (!wait_socket(flushed == 1 ? POLLIN | POLLOUT : POLLIN, deadline))
          return failed(timed_out());
        if (!PQconsumeInput(conn_)) return failed(lost());
      }
      Result r(PQgetResult(conn_));
      // Without its sync point the commit is not known to be done.
      if (PQstatus(conn_) == CONNECTION_BAD) return failed(lost());
      // The end of the statement's results; the sync point follows.
      if (!r) continue;
      const ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_PIPELINE_SYNC) break;
      if (status != PGRES_COMMAND_OK && !answer.error) {
        const char* sqlstate = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const char* primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        answer.error = error_of(sqlstate ? sqlstate : "",
                                first_line(primary ? primary : PQresultErrorMessage(r.get())));
      }
    }
    return answer;
  }

  // Queues the prepared insert of `row`.
  bool send_prepared(const char* statement, const LogRow& row) {
    std::vector<std::string> texts(row.size());
    std::vector<const char*> params;
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (row[j].empty() && !columns()[j].not_null) {
        params.push_back(nullptr);
        continue;
      }
      texts[j] = columns()[j].type == "text" ? text_for_database(row[j]) : row[j];
      params.push_back(texts[j].c_str());
    }
    return PQsendQueryPrepared(conn_, statement, static_cast<int>(params.size()), params.data(),
                               nullptr, nullptr, 0) != 0;
  }

  Reply send(const std::string& sql, const Deadline& deadline) {
    if (!conn_) return failed(DatabaseError{DatabaseFault::kTransient, "", "not connected"});
    if (!PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
      return failed(lost());
    return reply(deadline);
  }

  DatabaseResult command(const std::string& sql, const Deadline& deadline) {
    return send(sql, deadline).error;
  }

  // The rows of a query, as text (an empty string for NULL).
  using Rows = std::vector<std::vector<std::string>>;
  std::optional<Rows> query(const std::string& sql, const Deadline& deadline,
                            DatabaseResult& error) {
    Reply answer = send(sql, deadline);
    if ((error = std::move(answer.error))) return std::nullopt;
    Rows rows;
    for (int i = 0; answer.result && i < PQntuples(answer.result.get()); ++i) {
      rows.emplace_back();
      for (int j = 0; j < PQnfields(answer.result.get()); ++j)
        rows.back().emplace_back(PQgetvalue(answer.result.get(), i, j));
    }
    return rows;
  }

  // Makes the table and its schema version when they are missing, and checks
  // what is there: the version, every column's type, the right to insert.
  DatabaseResult prepare_table(const Deadline& deadline) {
    DatabaseResult error;
    auto there = query(
        "SELECT to_regclass('station_units') IS NOT NULL, "
        "to_regclass('station_units_schema') IS NOT NULL",
        deadline, error);
    if (!there) return error;
    if ((*there)[0][0] != "t" || (*there)[0][1] != "t") {
      // Under a lock of the transaction's: stations starting at the same
      // moment would otherwise race to make the same table.
      const std::string make =
          "BEGIN; SELECT pg_advisory_xact_lock(hashtext('kolva station_units')); " +
          create_table_sql() +
          "; CREATE TABLE IF NOT EXISTS station_units_schema (version integer NOT NULL); "
          "INSERT INTO station_units_schema SELECT " +
          std::to_string(kSchemaVersion) +
          " WHERE NOT EXISTS (SELECT 1 FROM station_units_schema); COMMIT";
      if (auto made = simple(make, deadline)) {
        const std::string missing =
            (*there)[0][0] != "t" ? "station_units" : "station_units_schema";
        if (made->sqlstate == "42501")
          made->text =
              "the table " + missing + " is missing and you may not make it (" + made->text + ")";
        return made;
      }
    }
    auto version = query("SELECT max(version) FROM station_units_schema", deadline, error);
    if (!version) return error;
    const std::string v = (*version)[0][0];
    if (v.empty() || std::atoi(v.c_str()) != kSchemaVersion)
      return refused("the table station_units has schema version " + (v.empty() ? "none" : v) +
                     ", and this kolva-cli knows version " + std::to_string(kSchemaVersion));
    auto found = query(
        "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
        "WHERE attrelid = 'station_units'::regclass AND attnum > 0 AND NOT attisdropped",
        deadline, error);
    if (!found) return error;
    for (const Column& c : columns()) {
      const auto at = std::find_if(found->begin(), found->end(),
                                   [&](const auto& row) { return row[0] == c.name; });
      if (at == found->end())
        return refused("the table station_units has another shape: it has no column " + c.name);
      if ((*at)[1] != c.shown)
        return refused("the table station_units has another shape: its column " + c.name + " is " +
                       (*at)[1] + ", not " + c.shown);
    }
    auto may = query("SELECT has_table_privilege('station_units', 'INSERT')", deadline, error);
    if (!may) return error;
    if ((*may)[0][0] != "t")
      return refused("you may not insert into the table station_units (grant INSERT on it)");
    for (const bool durably : {false, true}) {
      if (!PQsendPrepare(conn_, durably ? kInsertDurably : kInsertStatement,
                         insert_sql(durably).c_str(), 0, nullptr))
        return lost();
      if (auto prepared = reply(deadline).error) {
        if (prepared->fault == DatabaseFault::kRefused)
          prepared->text = "the table station_units has another shape (" + prepared->text + ")";
        return prepared;
      }
    }
    return try_insert(deadline);
  }

  // A row inserted and rolled back: only an insert proves that inserts work
  // (a read-only server, another column that must be given, no unique key
  // on unit_id, no right to read unit_id, which the conflict needs).
  DatabaseResult try_insert(const Deadline& deadline) {
    if (auto error = command("BEGIN", deadline)) return error;
    LogRow trial;
    for (const Column& c : columns())
      trial.push_back(c.type == "uuid"          ? new_unit_id()
                      : c.type == "timestamptz" ? kTrialTime
                      : c.type == "integer"     ? "0"
                      : c.type == "boolean"     ? "false"
                      : c.not_null              ? "kolva start check"
                                                : "");
    if (!send_prepared(kInsertStatement, trial)) return lost();
    DatabaseResult error = reply(deadline, true).error;
    if (!conn_) return error;
    if (auto rolled_back = command("ROLLBACK", deadline)) return rolled_back;
    // A value or a reference that the trial row's made-up values fail is
    // no fault of the table's: each real row is judged for itself.
    if (!error || error->fault == DatabaseFault::kTransient ||
        (refuses_the_row(error->sqlstate) && error->sqlstate != "23502" &&
         error->sqlstate != "23505"))
      return error && error->fault == DatabaseFault::kTransient ? error : std::nullopt;
    return refused("the table station_units refuses a trial row (" + error->text + ")");
  }

  // Several statements in one string (the simple protocol).
  DatabaseResult simple(const std::string& sql, const Deadline& deadline) {
    if (!conn_) return DatabaseError{DatabaseFault::kTransient, "", "not connected"};
    if (!PQsendQuery(conn_, sql.c_str())) return lost();
    return reply(deadline).error;
  }

  const std::string conninfo_;
  const HostLookup host_lookup_;
  std::string name_ = "the database";
  PGconn* conn_ = nullptr;
};

}  // namespace

UnitDatabaseOrWhy make_unit_database(const std::string& conninfo, HostLookup host_lookup) {
  // Read once here, so that a string libpq cannot read is refused at once;
  // its words are not shown, as they could hold a password.
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parse_error);
  if (parse_error) PQfreemem(parse_error);
  if (!options)
    return {nullptr,
            "--database takes a libpq connection string (such as \"host=db1 dbname=line\") or "
            "URI (such as postgresql://db1/line), and this is neither: check its spelling."};
  PQconninfoFree(options);
  return {std::make_unique<PostgresDatabase>(
              conninfo, host_lookup ? std::move(host_lookup) : HostLookup(system_host_lookup)),
          ""};
}

}  // namespace kolva
