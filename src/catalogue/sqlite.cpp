// The SQLite binding of the catalogue. Engine texts pass through unchanged behind the prefix:
// the thumbnail work recognises "FOREIGN KEY constraint failed" in them.
#include "catalogue/sqlite.h"

#include <cerrno>
#include <utility>

namespace catalogue {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

}  // namespace

std::string database_error(std::string_view engine_text) {
    std::string out(DATABASE_ERROR_PREFIX);
    out += engine_text;
    return out;
}

namespace {

// SQLite answers a full disk as SQLITE_FULL, or as an I/O error whose system call failed with
// ENOSPC (a write to the log or to its shared memory file).
bool disk_is_full(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    if (primary == SQLITE_FULL) return true;
    if (db == nullptr || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return false;
    const int error = sqlite3_system_errno(db);
    return error == ENOSPC || error == EDQUOT;
}

}  // namespace

std::string engine_error(sqlite3* db, int rc, std::string_view engine_text) {
    if (disk_is_full(db, rc)) return database_error(CATALOGUE_DISK_FULL);
    return database_error(engine_text);
}

std::string engine_error(sqlite3* db) {
    return engine_error(db, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::string json_error(std::string_view json_text) {
    std::string out(JSON_ERROR_PREFIX);
    out += json_text;
    return out;
}

std::string placeholder_list(std::size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) out += ", ";
        out += '?';
    }
    return out;
}

// --- Database ------------------------------------------------------------------------------

util::Result<Database> Database::open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db != nullptr ? engine_error(db) : database_error(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return util::fail(text);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// close_v2 defers the close until every statement is finalized, so destruction order of a
// connection and its statements does not matter.
Database::~Database() {
    sqlite3_close_v2(db_);
}

util::Status Database::execute(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text =
            engine_error(db_, rc, message != nullptr ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return util::fail(text);
    }
    return {};
}

util::Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return util::fail(engine_error(db_));
    }
    return Statement(db_, stmt);
}

// --- Statement -----------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

util::Error Statement::engine_failure() const {
    return util::fail(engine_error(db_));
}

int Statement::bind_one(int index, Null, bool) {
    return sqlite3_bind_null(stmt_, index);
}

int Statement::bind_one(int index, std::int64_t value, bool) {
    return sqlite3_bind_int64(stmt_, index, value);
}

// Unsigned counts are stored bit for bit as SQLite's signed 64-bit integers.
int Statement::bind_one(int index, std::uint64_t value, bool) {
    return sqlite3_bind_int64(stmt_, index, static_cast<std::int64_t>(value));
}

int Statement::bind_one(int index, std::string_view value, bool copy) {
    // SQLite binds a null pointer as NULL whatever the length, and an empty view may have one.
    const char* data = value.data() != nullptr ? value.data() : "";
    return sqlite3_bind_text64(stmt_, index, data, value.size(),
                               copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
}

int Statement::bind_one(int index, const std::optional<std::string>& value, bool copy) {
    if (!value) return sqlite3_bind_null(stmt_, index);
    return bind_one(index, std::string_view(*value), copy);
}

int Statement::bind_one(int index, const std::optional<std::string_view>& value, bool copy) {
    if (!value) return sqlite3_bind_null(stmt_, index);
    return bind_one(index, *value, copy);
}

int Statement::bind_one(int index, const std::optional<std::uint64_t>& value, bool copy) {
    if (!value) return sqlite3_bind_null(stmt_, index);
    return bind_one(index, *value, copy);
}

int Statement::bind_one(int index, const std::optional<std::uint16_t>& value, bool) {
    if (!value) return sqlite3_bind_null(stmt_, index);
    return sqlite3_bind_int64(stmt_, index, *value);
}

util::Status Statement::run_bound() {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        util::Error error = engine_failure();
        sqlite3_reset(stmt_);
        return error;
    }
    sqlite3_reset(stmt_);
    return {};
}

util::Result<bool> Statement::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return engine_failure();
}

void Statement::clear() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

// --- Row -----------------------------------------------------------------------------------

bool Row::expect(int column, int storage_class, bool null_allowed) {
    if (error_) return false;
    const int type = sqlite3_column_type(stmt_, column);
    if (type == storage_class) return true;
    if (type == SQLITE_NULL && null_allowed) return false;
    const char* name = sqlite3_column_name(stmt_, column);
    error_ = std::string("Invalid column type ") + storage_class_name(type) + " at index " +
             std::to_string(column) + " (" + (name != nullptr ? name : "?") + ")";
    return false;
}

std::string Row::text(int column) {
    return std::string(text_view(column));
}

std::optional<std::string> Row::optional_text(int column) {
    std::optional<std::string_view> text = optional_text_view(column);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::string_view Row::text_view(int column) {
    if (!expect(column, SQLITE_TEXT, false)) return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) return {};
    return {data, static_cast<std::size_t>(size)};
}

std::optional<std::string_view> Row::optional_text_view(int column) {
    if (!expect(column, SQLITE_TEXT, true)) return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) return std::string_view();
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::uint64_t Row::u64(int column) {
    return static_cast<std::uint64_t>(i64(column));
}

std::optional<std::uint64_t> Row::optional_u64(int column) {
    if (!expect(column, SQLITE_INTEGER, true)) return std::nullopt;
    return static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, column));
}

std::int64_t Row::i64(int column) {
    if (!expect(column, SQLITE_INTEGER, false)) return 0;
    return sqlite3_column_int64(stmt_, column);
}

bool Row::flag(int column) {
    return i64(column) == 1;
}

std::optional<std::string> Row::lenient_text(int column) {
    if (error_ || sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(data != nullptr ? data : "", static_cast<std::size_t>(size));
}

// --- Transaction ---------------------------------------------------------------------------

util::Result<Transaction> Transaction::begin(Database& db) {
    if (auto status = db.execute("BEGIN DEFERRED"); !status) return std::move(status).take_error();
    return Transaction(&db);
}

util::Result<Transaction> Transaction::begin_immediate(Database& db) {
    if (auto status = db.execute("BEGIN IMMEDIATE"); !status) {
        return std::move(status).take_error();
    }
    return Transaction(&db);
}

Transaction::~Transaction() {
    if (db_ != nullptr) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

util::Status Transaction::commit() {
    if (auto status = db_->execute("COMMIT"); !status) return status;
    db_ = nullptr;
    return {};
}

}  // namespace catalogue
