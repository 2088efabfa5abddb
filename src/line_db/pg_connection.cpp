#include "line_db/pg_connection.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

namespace tarnel {

namespace {

// libpq's messages end with a line break; ours are one line.
std::string trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? std::string("no reason given") : text;
}

// Resolves every function or none.
bool resolve(void* library, LibPq& api) {
    bool all = true;
#define TARNEL_LIBPQ_LOOKUP(name)                                                  \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(library, "PQ" #name)); \
    all = all && api.name != nullptr;
    TARNEL_LIBPQ_FUNCTIONS(TARNEL_LIBPQ_LOOKUP)
#undef TARNEL_LIBPQ_LOOKUP
    return all;
}

}  // namespace

const LibPq* libPq(std::string* error) {
    static std::once_flag once;
    static LibPq api{};
    static bool loaded = false;
    static std::string reason;
    std::call_once(once, [] {
        void* library = nullptr;
        for (const char* name : {"libpq.so.5", "libpq.so"}) {
            if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
                break;
        }
        if (library == nullptr) {
            const char* why = ::dlerror();
            reason = std::string("the PostgreSQL client library (libpq) cannot be loaded: ") +
                     (why != nullptr ? why : "not found");
            return;
        }
        loaded = resolve(library, api);
        if (!loaded)
            reason = "the PostgreSQL client library (libpq) lacks a function this program uses";
    });
    if (!loaded && error != nullptr)
        *error = reason;
    return loaded ? &api : nullptr;
}

std::string redactedLocation(const std::string& uri) {
    // postgresql://user:secret@host/db -> postgresql://user:***@host/db
    const auto scheme = uri.find("://");
    const auto at = uri.find('@');
    if (scheme == std::string::npos || at == std::string::npos)
        return uri;
    const auto colon = uri.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at)
        return uri;
    return uri.substr(0, colon + 1) + "***" + uri.substr(at);
}

PgConnection::PgConnection(std::string uri,
                           std::function<bool(PgConnection&, std::string*)> prepare)
    : uri_(std::move(uri)), prepare_(std::move(prepare)) {}

PgConnection::~PgConnection() {
    drop();
}

void PgConnection::drop() {
    if (conn_ != nullptr)
        libPq()->finish(conn_);
    conn_ = nullptr;
}

bool PgConnection::ensure(std::string* error) {
    if (conn_ != nullptr && libPq()->status(conn_) == CONNECTION_OK)
        return true;
    drop();
    std::string reason;
    if (libPq(&reason) == nullptr) {
        if (error != nullptr)
            *error = "cannot connect to " + redactedLocation(uri_) + ": " + reason;
        return false;
    }
    // A server that does not answer is given up after a few seconds rather than never.
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {uri_.c_str(), "5", nullptr};
    conn_ = libPq()->connectdbParams(keys, values, 1);
    if (conn_ == nullptr || libPq()->status(conn_) != CONNECTION_OK) {
        if (error != nullptr)
            *error = "cannot connect to " + redactedLocation(uri_) + ": " +
                     trimmed(conn_ != nullptr ? libPq()->errorMessage(conn_) : "out of memory");
        drop();
        return false;
    }
    libPq()->setNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (prepare_ && !prepare_(*this, error)) {
        drop();
        return false;
    }
    return true;
}

PgResult PgConnection::run(const char* sql, std::initializer_list<const char*> params,
                           std::string* error) {
    if (!ensure(error))
        return nullptr;
    const std::vector<const char*> values(params);
    PgResult result(libPq()->execParams(conn_, sql, static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? libPq()->resultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    if (error != nullptr)
        *error = "database " + redactedLocation(uri_) + ": " +
                 trimmed(result ? libPq()->resultErrorMessage(result.get())
                                : libPq()->errorMessage(conn_));
    if (libPq()->status(conn_) != CONNECTION_OK)
        drop();
    return nullptr;
}

bool PgConnection::runScript(const char* sql, std::string* error) {
    if (!ensure(error))
        return false;
    PgResult result(libPq()->exec(conn_, sql));
    const ExecStatusType status = result ? libPq()->resultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    if (error != nullptr)
        *error = "database " + redactedLocation(uri_) + ": " +
                 trimmed(result ? libPq()->resultErrorMessage(result.get())
                                : libPq()->errorMessage(conn_));
    if (libPq()->status(conn_) != CONNECTION_OK)
        drop();
    return false;
}

bool PgConnection::createSchema(const char* lastObject, const char* script, std::string* error) {
    PgResult missing = run("SELECT to_regclass($1) IS NULL", {lastObject}, error);
    if (!missing)
        return false;
    if (std::string(fieldText(missing, 0, 0)) != "t")
        return true;
    if (!runOk("BEGIN", {}, error))
        return false;
    if (!runScript(script, error) || !runOk("COMMIT", {}, error)) {
        rollback();
        return false;
    }
    return true;
}

void PgConnection::rollback() {
    if (conn_ != nullptr && libPq()->status(conn_) == CONNECTION_OK)
        PgResult(libPq()->exec(conn_, "ROLLBACK"));
}

}  // namespace tarnel
