/*
 * Runs a private PostgreSQL server for a test, with initdb, pg_ctl and cp as child programs and
 * libpq for the SQL. The constructor checks that the tools are there, clears clusters whose test
 * process is dead, copies the template's data into a new folder and starts the server on it. start
 * and stop set running_, and the destructor goes by it. missing must find nothing wrong before the
 * other helpers look up the programs or the postgres user, as they dereference what they find.
 */
#include "postgres_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "child_process.h"

namespace kolva::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::optional<fs::path> server_bin_dir() {
  // Debian keeps the server's programs beside each other, off the PATH.
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
    if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
  if (!found.empty()) return *std::max_element(found.begin(), found.end());
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    for (std::size_t from = 0; from <= list.size();) {
      // The last entry has no colon after it, so the end of the list stands in: for "/a:/b" the
      // pieces run from 0 to 2 and from 3 to 5, then from is 6 and the loop ends.
      const std::size_t to = std::min(list.find(':', from), list.size());
      const fs::path dir = list.substr(from, to - from);
      if (fs::exists(dir / "initdb") && fs::exists(dir / "pg_ctl"))
        return fs::canonical(dir / "initdb", error).parent_path();
      from = to + 1;
    }
  }
  return std::nullopt;
}

fs::path temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? fs::path(dir) : fs::path("/tmp");
}

passwd* postgres_user() {
  return ::getpwnam("postgres");
}

void give_to_postgres(const fs::path& path, mode_t mode) {
  const passwd* user = postgres_user();
  if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0 || ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot give " + path.string() + " to the postgres user");
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs one of the server's programs as the postgres user.
int as_postgres(const std::string& program, std::vector<std::string> args, const fs::path& log) {
  // initdb and the server refuse to run as root, so setpriv changes the user first. It also drops
  // root's extra groups, and "--" keeps the program's own options from being read as setpriv's.
  std::vector<std::string> argv = {kSetpriv,
                                   "--reuid=postgres",
                                   "--regid=postgres",
                                   "--clear-groups",
                                   "--",
                                   (*server_bin_dir() / program).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program({.argv = argv, .dir = "/", .out = log, .err = log});
}

fs::path make_dir(const std::string& pattern) {
  std::string name = (temp_root() / pattern).string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(name.c_str(), 0711);  // the server passes through to its folders
  return name;
}

// The template: a cluster made by initdb once and copied for every test.
fs::path template_data() {
  // The folder above bin names the version: /usr/lib/postgresql/15/bin gives "15", so templates of
  // different versions do not mix.
  const std::string version = server_bin_dir()->parent_path().filename().string();
  const fs::path dir = temp_root() / ("kolva-pg-template-" + version);
  const fs::path ready = dir / "ready";
  const fs::path lock_file = temp_root() / "kolva-pg-template.lock";
  // One process at a time gets past the lock; the others wait here and then find the template
  // ready. The lock goes when unlock closes the descriptor, on a return or an exception alike, and
  // O_CLOEXEC keeps it out of the programs run below, which could otherwise hold it longer.
  const int lock = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the template");
  const std::unique_ptr<int, void (*)(int*)> unlock(new int(lock), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  if (fs::exists(ready)) return dir / "data";
  // A folder without the ready mark cannot be used, and left in place it would make the rename
  // below fail.
  fs::remove_all(dir);
  const fs::path made = make_dir("kolva-pg-template-new-XXXXXX");
  fs::create_directory(made / "data");
  give_to_postgres(made / "data", 0700);
  // initdb reads the password as the postgres user, so the file must belong to that user; it is
  // removed before the template gets its final name.
  std::ofstream(made / "password") << PostgresCluster::kPassword << "\n";
  give_to_postgres(made / "password", 0600);
  std::ofstream(made / "initdb.log").close();
  give_to_postgres(made / "initdb.log", 0644);
  const int code = as_postgres(
      "initdb",
      {"-D", (made / "data").string(), "-U", PostgresCluster::kUser, "-A", "scram-sha-256",
       "--pwfile", (made / "password").string(), "--no-sync", "--locale=C", "-E", "UTF8"},
      made / "initdb.log");
  if (code != 0) {
    const std::string log = read_text(made / "initdb.log");
    fs::remove_all(made);
    throw std::runtime_error("initdb failed: " + log);
  }
  fs::remove(made / "password");
  // The mark is made before the rename, and the rename moves the folder in one step within the
  // same parent, so the final name never shows a half-made template.
  std::ofstream(made / "ready").close();
  fs::rename(made, dir);
  return dir / "data";
}

// Clusters of test processes that are gone (killed before they could stop
// theirs): stopped and removed.
void remove_abandoned() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(temp_root(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("kolva-pg-cluster-")) continue;
    pid_t owner = 0;
    std::ifstream(entry.path() / "owner") >> owner;
    // Signal 0 only asks whether the process exists, and ESRCH alone says that it does not. An
    // owner of 0 means that no process id could be read, as while another test is just making its
    // cluster, and such a folder is left alone.
    if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    as_postgres("pg_ctl", {"-D", (entry.path() / "data").string(), "-m", "immediate", "stop"},
                "/dev/null");
    fs::remove_all(entry.path(), error);
  }
}

struct ConnFree {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};

// A TCP port nobody listens on now, for a server on the loopback address.
std::string free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the kernel choose a free one in bind; getsockname then reads the
  // choice back into the same address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("no free port on the loopback address");
  return std::to_string(ntohs(address.sin_port));
}

}  // namespace

std::optional<std::string> PostgresCluster::missing() {
  if (!server_bin_dir()) return "initdb is not installed (Debian: postgresql-15)";
  if (!fs::exists(*server_bin_dir() / "pg_ctl")) return "pg_ctl is not installed";
  if (!postgres_user()) return "there is no postgres user to run the server as";
  if (!fs::exists(kSetpriv)) return "setpriv is not installed (Debian: util-linux)";
  if (::geteuid() != 0) return "the server is run as the postgres user, which needs root";
  return std::nullopt;
}

PostgresCluster::PostgresCluster(Listen listen) : loopback_(listen == Listen::kLoopback) {
  if (loopback_) port_ = free_loopback_port();
  if (const auto why = missing()) throw std::runtime_error(*why);
  remove_abandoned();
  const fs::path data = template_data();
  dir_ = make_dir("kolva-pg-cluster-XXXXXX");
  // The owner is recorded before the copy, so a test killed from here on leaves a folder that
  // remove_abandoned can recognise.
  std::ofstream(dir_ / "owner") << ::getpid() << "\n";
  // The -a keeps owner and modes: the server refuses a data folder that is not its own user's or
  // that is open too widely.
  if (run_program({.argv = {"/bin/cp", "-a", data.string(), (dir_ / "data").string()}}) != 0)
    throw std::runtime_error("cannot copy the template cluster");
  fs::create_directory(dir_ / "socket");
  give_to_postgres(dir_ / "socket", 0700);
  std::ofstream(dir_ / "server.log").close();
  give_to_postgres(dir_ / "server.log", 0644);
  start();
}

PostgresCluster::~PostgresCluster() {
  if (running_) stop("immediate");
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// pg_ctl waits up to 120 seconds until the server takes connections, so a caller can connect on
// return. The text after -o is handed to the server; an empty listen_addresses turns TCP off, and
// the port then only forms the socket's file name, .s.PGSQL.5432.
void PostgresCluster::start() {
  const int code = as_postgres("pg_ctl",
                               {"-D", (dir_ / "data").string(), "-l",
                                (dir_ / "server.log").string(), "-w", "-t", "120", "-o",
                                "-k " + (dir_ / "socket").string() + " -c listen_addresses=" +
                                    (loopback_ ? "127.0.0.1" : "") + " -p " + port_,
                                "start"},
                               dir_ / "pg_ctl.log");
  if (code != 0)
    throw std::runtime_error("pg_ctl start failed: " + read_text(dir_ / "pg_ctl.log") +
                             read_text(dir_ / "server.log"));
  running_ = true;
}

void PostgresCluster::stop(const std::string& mode) {
  const int code =
      as_postgres("pg_ctl", {"-D", (dir_ / "data").string(), "-m", mode, "-w", "-t", "120", "stop"},
                  dir_ / "pg_ctl.log");
  // Cleared before the check, so that after a failed stop the destructor does not try another.
  running_ = false;
  if (code != 0) throw std::runtime_error("pg_ctl stop failed: " + read_text(dir_ / "pg_ctl.log"));
}

std::string PostgresCluster::conninfo() const {
  const std::string host = loopback_ ? "127.0.0.1" : (dir_ / "socket").string();
  return "host=" + host + " port=" + port_ + " dbname=" + kDatabase + " user=" + kUser;
}

std::vector<std::pair<std::string, std::string>> PostgresCluster::client_env(
    const std::string& password) const {
  return {{"PGPASSWORD", password},
          {"PGPASSFILE", (dir_ / "no-pgpass").string()},
          {"PGSERVICEFILE", (dir_ / "no-service").string()},
          {"PGCONNECT_TIMEOUT", ""}};
}

std::vector<std::vector<std::string>> PostgresCluster::query(const std::string& sql) const {
  const std::unique_ptr<PGconn, ConnFree> conn(
      PQconnectdb((conninfo() + " password=" + kPassword).c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(conn.get()));
  const std::unique_ptr<PGresult, ResultFree> result(PQexec(conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
  // A statement without a result set has no tuples, so rows stays empty. The values are copied
  // out, since libpq frees them with the result; SELECT 1, NULL gives one row of "1" and "".
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < PQntuples(result.get()); ++i) {
    rows.emplace_back();
    for (int j = 0; j < PQnfields(result.get()); ++j)
      rows.back().emplace_back(PQgetvalue(result.get(), i, j));
  }
  return rows;
}

struct PostgresCluster::Session::Connection {
  std::unique_ptr<PGconn, ConnFree> conn;
};

PostgresCluster::Session::Session(const PostgresCluster& cluster)
    : connection_(std::make_unique<Connection>()) {
  connection_->conn.reset(PQconnectdb((cluster.conninfo() + " password=" + kPassword).c_str()));
  if (PQstatus(connection_->conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("cannot connect: ") +
                             PQerrorMessage(connection_->conn.get()));
}

// Defined here, where Connection is complete, because the unique_ptr must be able to delete it.
// Closing the connection rolls back an open transaction and so frees its locks.
PostgresCluster::Session::~Session() = default;

void PostgresCluster::Session::run(const std::string& sql) {
  const std::unique_ptr<PGresult, ResultFree> result(PQexec(connection_->conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
}

}  // namespace kolva::testing
