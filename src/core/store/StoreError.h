#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace store {

enum class ErrorCode {
    OpenFailed,
    SchemaFailed,
    FetchFailed,
    SaveFailed,
    TransformerMissing,
    TransformFailed,
    DeleteDenied,
    Injected,
    // SQLite finds the store file malformed, or no database.
    Damaged,
    // The store file cannot be read (the disk refuses it).
    Unreadable,
    // Opening found that the store cannot be written: SQLite opened its file
    // read-only, or its -wal or -shm, or the folder they are made in, may not
    // be written.
    NotWritable,
    // Opening waited out the busy time-out: another connection holds the
    // store's write lock.
    Busy,
};

struct StoreError
{
    ErrorCode code;
    QString description;
    // Where SQLite failed: its extended result code and the system's errno
    // it reported, which tell the cause apart (0 where it did not).
    int sqliteCode = 0;
    int systemErrno = 0;
};

// A value or the error that prevented it.
template<class T>
class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(StoreError error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    // On a temporary the value is moved out, so `for (x : *ctx->fetch())` is safe.
    T value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    T operator*() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }
    const StoreError &error() const { return m_error; }

private:
    std::optional<T> m_value;
    StoreError m_error{ErrorCode::FetchFailed, {}};
};

}
