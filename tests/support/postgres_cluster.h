#pragma once
// A throwaway PostgreSQL server of a test's own: a cluster in a temporary
// folder, listening only on a socket in that folder (no TCP; or on the
// loopback address, for a benchmark of the network's way), with password
// login, run as the `postgres` user (the tests run as root, which the server
// refuses). The cluster is copied from a template made once by initdb and
// kept under the temporary directory, which saves most of the start-up.
// Stopped and removed with the object, also when a test fails; one that a
// killed test left running is stopped by the next test that makes one.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kolva::testing {

class PostgresCluster {
 public:
  static constexpr const char* kUser = "kolva";
  static constexpr const char* kPassword = "line-7-secret";
  static constexpr const char* kDatabase = "postgres";

  // Why no cluster can be made here (initdb, pg_ctl or the postgres user
  // missing); nothing when one can.
  static std::optional<std::string> missing();

  enum class Listen { kSocket, kLoopback };
  // Makes the cluster and starts it; throws std::runtime_error when it cannot.
  explicit PostgresCluster(Listen listen = Listen::kSocket);
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  void start();
  // pg_ctl stop -m `mode`: "fast", or "immediate" as a crash ends it.
  void stop(const std::string& mode = "fast");

  // For libpq, without the password (it goes in PGPASSWORD).
  std::string conninfo() const;
  // Where the server's socket is: libpq's host.
  std::filesystem::path socket_dir() const { return dir_ / "socket"; }
  // The environment a client needs besides: the password, and nothing of
  // this machine's own PostgreSQL settings.
  std::vector<std::pair<std::string, std::string>> client_env(
      const std::string& password = kPassword) const;

  // Runs SQL as the cluster's superuser: the rows of the last statement as
  // text ("" for NULL); throws on an error.
  std::vector<std::vector<std::string>> query(const std::string& sql) const;

  // A connection of the superuser's kept open, for what must last beyond
  // one query (a transaction that holds a lock).
  class Session {
   public:
    explicit Session(const PostgresCluster& cluster);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Runs SQL; throws on an error.
    void run(const std::string& sql);

   private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
  };

 private:
  std::filesystem::path dir_;
  std::string port_ = "5432";  // only the socket's name, unless on the loopback
  bool loopback_ = false;
  bool running_ = false;
};

}  // namespace kolva::testing
