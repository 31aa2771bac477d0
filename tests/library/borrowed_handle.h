// A handle for an engine session that a test made itself (a short time-out,
// a throwing socket): listed in the handle table for as long as the
// BorrowedHandle lives, and released then. The engine stays the test's.
#ifndef FTPBRIDGE_TESTS_LIBRARY_BORROWED_HANDLE_H_
#define FTPBRIDGE_TESTS_LIBRARY_BORROWED_HANDLE_H_

#include <memory>

#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "library/HandleTable.h"
#include "library/Session.h"

namespace libtest {

class BorrowedHandle {
 public:
  explicit BorrowedHandle(nsFTP::CFTPClient& engine) {
    std::shared_ptr<ftpbridge::SessionRecord> record(new ftpbridge::SessionRecord(),
                                                     [](ftpbridge::SessionRecord* r) {
                                                       (void)r->Engine.release();
                                                       delete r;
                                                     });
    record->Engine.reset(&engine);
    Handle = ftpbridge::AddSession(std::move(record));
  }
  ~BorrowedHandle() { releaseCFtpClient(Handle); }
  BorrowedHandle(const BorrowedHandle&) = delete;
  BorrowedHandle& operator=(const BorrowedHandle&) = delete;

  operator ftpbridge_handle() const { return Handle; }
  ftpbridge_handle get() const { return Handle; }

 private:
  ftpbridge_handle Handle = nullptr;
};

}  // namespace libtest

#endif  // FTPBRIDGE_TESTS_LIBRARY_BORROWED_HANDLE_H_
