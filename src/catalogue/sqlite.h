// A small RAII layer over the SQLite C API for the catalogue: one connection per operation,
// statements with bound parameters only, and strict column reads (a value of the wrong storage
// class fails the row instead of being converted). Every failure is already worded as the
// catalogue reports it: "Catalogue database error: " followed by the engine's own text, or by
// CATALOGUE_DISK_FULL where the disk that holds the catalogue is full.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace catalogue {

inline constexpr std::string_view DATABASE_ERROR_PREFIX = "Catalogue database error: ";
inline constexpr std::string_view JSON_ERROR_PREFIX = "Catalogue JSON error: ";

// What the catalogue says in place of the engine's text when the disk that holds it is full.
inline constexpr std::string_view CATALOGUE_DISK_FULL =
    "the disk that holds the catalogue is full.";

std::string database_error(std::string_view engine_text);
// The failure `rc` of `db` (the connection's latest when not given) worded as above, naming a
// full disk where SQLite or the file system says so.
std::string engine_error(sqlite3* db, int rc, std::string_view engine_text);
std::string engine_error(sqlite3* db);
std::string json_error(std::string_view json_text);

class Statement;

// "?, ?, ?" for an IN list of `count` parameters.
std::string placeholder_list(std::size_t count);

class Database {
  public:
    // Read-write, create, URI names, no per-connection mutex, extended result codes, 5 s busy
    // timeout. The pragmas are set by open_connection, not here.
    static util::Result<Database> open(const std::filesystem::path& file);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs statements without parameters (schema batches, pragmas, transaction control).
    util::Status execute(const char* sql);
    util::Result<Statement> prepare(std::string_view sql);

    sqlite3* handle() const { return db_; }

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// A value to bind: NULL, integer or text. Texts are not copied by `run` (the statement is
// stepped to its end before `run` returns) and copied by `query`.
struct Null {};

class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds the arguments to ?1, ?2, ... and steps until the statement is done.
    template <class... Args>
    util::Status run(const Args&... args) {
        if (auto status = rebind(false, args...); !status) return status;
        return run_bound();
    }

    // Binds the arguments; then `next` steps through the rows.
    template <class... Args>
    util::Status query(const Args&... args) {
        return rebind(true, args...);
    }

    // True when a row is ready to be read, false when done.
    util::Result<bool> next();

    // One parameter at a time, for lists of runtime length (texts are copied): `clear`, then
    // `bind` each position, then `next` or `finish`.
    void clear();
    template <class T>
    util::Status bind(int index, const T& value) {
        if (bind_one(index, value, true) != SQLITE_OK) return engine_failure();
        return {};
    }
    // Steps until done and resets.
    util::Status finish() { return run_bound(); }

    int column_count() const;
    sqlite3_stmt* handle() const { return stmt_; }

  private:
    friend class Database;
    friend class Row;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

    template <class... Args>
    util::Status rebind([[maybe_unused]] bool copy_texts, const Args&... args) {
        sqlite3_reset(stmt_);
        [[maybe_unused]] int index = 0;
        int rc = SQLITE_OK;
        ((rc == SQLITE_OK ? (rc = bind_one(++index, args, copy_texts)) : rc), ...);
        if (rc != SQLITE_OK) return engine_failure();
        return {};
    }

    int bind_one(int index, Null, bool copy);
    int bind_one(int index, std::int64_t value, bool copy);
    int bind_one(int index, std::uint64_t value, bool copy);
    int bind_one(int index, int value, bool copy) {
        return bind_one(index, static_cast<std::int64_t>(value), copy);
    }
    int bind_one(int index, bool value, bool copy) {
        return bind_one(index, static_cast<std::int64_t>(value ? 1 : 0), copy);
    }
    int bind_one(int index, std::string_view value, bool copy);
    int bind_one(int index, const std::string& value, bool copy) {
        return bind_one(index, std::string_view(value), copy);
    }
    int bind_one(int index, const char* value, bool copy) {
        return bind_one(index, std::string_view(value), copy);
    }
    int bind_one(int index, const std::optional<std::string>& value, bool copy);
    int bind_one(int index, const std::optional<std::string_view>& value, bool copy);
    int bind_one(int index, const std::optional<std::uint64_t>& value, bool copy);
    int bind_one(int index, const std::optional<std::uint16_t>& value, bool copy);

    util::Status run_bound();
    util::Error engine_failure() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Strict reads of the current row. The first value of the wrong storage class records an
// error and every later read returns an empty value; check `ok()` once the record is built.
class Row {
  public:
    explicit Row(const Statement& statement) : stmt_(statement.stmt_) {}

    std::string text(int column);
    std::optional<std::string> optional_text(int column);
    // Views of the column's text, valid until the statement steps or resets.
    std::string_view text_view(int column);
    std::optional<std::string_view> optional_text_view(int column);
    std::uint64_t u64(int column);
    std::optional<std::uint64_t> optional_u64(int column);
    std::int64_t i64(int column);
    // True exactly when the stored integer is 1.
    bool flag(int column);
    // A text column read without failing: anything but text gives nothing.
    std::optional<std::string> lenient_text(int column);

    bool ok() const { return !error_.has_value(); }
    // The row error in the catalogue's wording.
    util::Error error() const { return util::fail(database_error(*error_)); }

  private:
    bool expect(int column, int storage_class, bool null_allowed);

    sqlite3_stmt* stmt_;
    std::optional<std::string> error_;
};

// Rolls back unless committed; begun deferred.
class Transaction {
  public:
    static util::Result<Transaction> begin(Database& db);
    // Takes the write lock at once (waiting up to the busy timeout): for a writer that reads
    // before its first write and must not find its snapshot outdated then.
    static util::Result<Transaction> begin_immediate(Database& db);
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    util::Status commit();

  private:
    explicit Transaction(Database* db) : db_(db) {}
    Database* db_;
};

}  // namespace catalogue
