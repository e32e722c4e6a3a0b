#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sqlite.h"
#include "util.h"

namespace vorn::db {

using sql::Connection;
using sql::Row;
namespace fs = std::filesystem;

// The one connection to the current user's database, behind the one lock of the process.
// `use_user` swaps the connection in place; the handle itself lives as long as the host.
class DbState {
 public:
  explicit DbState(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  class Locked {
   public:
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }

   private:
    friend class DbState;
    Locked(std::mutex& mu, Connection* conn) : lock_(mu), conn_(conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  // Hold the result only for store statements, never across a network wait.
  Locked lock() { return Locked(mu_, conn_.get()); }
  // Replaces the connection; the old one is closed under the lock.
  void replace(std::unique_ptr<Connection> conn);

 private:
  std::mutex mu_;
  std::unique_ptr<Connection> conn_;
};

// --- files of the app data folder ----------------------------------------------------------

// Creates the folder (and missing parents) readable by its owner only.
Status ensure_app_dir(const fs::path& dir);

// User ids become part of file and folder names; anything but a plain name component is
// refused so an id can never point outside the app data folder.
bool is_valid_uid(std::string_view uid);

std::optional<std::string> read_current_user(const fs::path& dir);
void write_current_user(const fs::path& dir, const std::string& uid);

// --- opening ---------------------------------------------------------------------------------

Expected<std::unique_ptr<Connection>> open_encrypted_database(const fs::path& db_path,
                                                              const fs::path& key_path);
Expected<std::unique_ptr<Connection>> open_user_database(const fs::path& dir, const std::string& uid);

// Schema script followed by the column additions.
Status apply_schema(Connection& conn);
void run_migrations(Connection& conn);

struct StartupStore {
  std::unique_ptr<Connection> conn;
  std::optional<std::string> boot_error;
};

// Opens the current user's store as start-up does, migrating a legacy single database once.
// On failure the connection is an in-memory database and `boot_error` holds the failure text.
// `dir` is the app data folder, or the text of why it could not be resolved.
StartupStore open_at_startup(const Expected<fs::path>& dir);

// Switches the handle to `uid`'s database (see the command of the same name).
Status use_user(DbState& state, const Expected<fs::path>& dir, const std::string& uid);

// --- key-value store -------------------------------------------------------------------------

std::optional<std::string> kv_get(Connection& conn, const std::string& key);
Status kv_set(Connection& conn, const std::string& key, const std::string& value);

// The signed-in user's id: member `id` of the stored `user` record when it is a string.
std::string current_user_id(Connection& conn);

// --- favorites -------------------------------------------------------------------------------

struct FavoriteInput {
  std::string item_type;
  int64_t item_id;
  std::optional<std::string> conv_id;
  std::string snapshot;
  std::string sender_name;
};

void add_favorite(Connection& conn, const FavoriteInput& fav);
void remove_favorite(Connection& conn, const std::string& item_type, int64_t item_id);
bool is_favorited(Connection& conn, const std::string& item_type, int64_t item_id);
Json get_favorites(Connection& conn);

}  // namespace vorn::db
