// Handles are numbers, never addresses: a process-wide table maps each
// handle to its session record. A handle value is never given out twice in
// the life of the process, so a stale handle finds nothing instead of
// another session. Every export looks its handle up here.
#ifndef FTPBRIDGE_LIBRARY_HANDLETABLE_H_
#define FTPBRIDGE_LIBRARY_HANDLETABLE_H_

#include <memory>

#include "ftpbridge.h"

namespace ftpbridge {

struct SessionRecord;
using SharedRecord = std::shared_ptr<SessionRecord>;

// Lists record under a new handle.
ftpbridge_handle AddSession(SharedRecord record);

// The record of a listed handle, or null. The caller holds the record while
// its call runs, so that a release from another thread cannot destroy it
// under that call.
SharedRecord FindSession(ftpbridge_handle handle);

// Takes a handle out of the table for good; gives its record (null when the
// handle was not listed).
SharedRecord RemoveSession(ftpbridge_handle handle);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_HANDLETABLE_H_
