#pragma once
// What a failure SQLite reports says of the store file itself.

#include "store/StoreError.h"

#include <sqlite3.h>

#include <optional>

namespace store {

// Busy, locked or interrupted says nothing of the file, nor a full disk; a
// write the disk refuses neither.
inline std::optional<ErrorCode> fileFailure(int rc, bool reading)
{
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ErrorCode::Damaged;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return reading ? std::optional(ErrorCode::Unreadable) : std::nullopt;
    default:
        return std::nullopt;
    }
}

}
