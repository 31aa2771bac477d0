#ifndef FTPBRIDGE_FTP_TRANSFERNOTIFICATION_H_
#define FTPBRIDGE_FTP_TRANSFERNOTIFICATION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/port.h"

namespace nsFTP {

// Where a data command's bytes go to (AcceptBlock) or come from
// (SupplyBlock). Never destroyed through this interface.
class ITransferNotification {
 public:
  // Takes count bytes from the start of buffer before returning.
  virtual void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) = 0;
  // Fills buffer from its start, at most its size; 0 means the data ended.
  virtual void SupplyBlock(std::vector<char>& buffer, std::size_t& count) = 0;

  // Bulk forms, for an endpoint that takes or gives many blocks in one
  // call (a local file: one write or read per bulk). The loops still report
  // and stop-check every block; only the hand-over is whole. An endpoint
  // without them gets every block through the block forms.
  virtual bool HandlesBulk() const { return false; }
  // Takes count bytes (the accepted blocks of one bulk, in order).
  virtual void AcceptBulk(const char* /*data*/, std::size_t /*count*/) {}
  // Fills up to capacity bytes; fewer only at the end of the data (0: ended).
  virtual std::size_t SupplyBulk(char* /*data*/, std::size_t /*capacity*/) { return 0; }

  // Called once the server has taken the data command (its 1xx reply), just
  // before the data moves; false breaks the data connection off and fails
  // the command.
  virtual bool BeginData() { return true; }
  // False once the endpoint takes no more: the receive loop breaks the data
  // connection off and the command fails.
  virtual bool TakesMore() const { return true; }

 protected:
  ~ITransferNotification() = default;
};

// A local file read or written through the platform's own calls, a bulk at a
// time. A failed write, read or close is remembered (Failed()), so a
// transfer is never taken for a success when its local file is incomplete.
class CFile : public ITransferNotification {
 public:
  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile();

  // Modes "rb" (read), "ab" (append, created when missing) and "wb"
  // (emptied or created). Never blocks: a FIFO with nobody at its other end
  // opens at once or fails.
  bool Open(const std::string& name, const char* mode);
  // Closes the file; false when the close failed.
  bool Close();
  bool IsOpen() const { return Handle != port::kNoFile; }
  bool Failed() const { return Error; }
  // What the open file is (a regular file, a device, a folder...).
  port::FileKind Kind() const;

  // 64-bit positioning of the open file; false (and Failed()) on error.
  bool SeekToEnd();
  bool SeekTo(std::int64_t offset);
  std::int64_t Position() const;
  // Reading ends after this many more bytes (an upload sends what the file
  // held when it began, never what is appended to it meanwhile).
  void LimitReading(std::int64_t bytes) { ReadLeft = bytes < 0 ? 0 : bytes; }

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override;
  void SupplyBlock(std::vector<char>& buffer, std::size_t& count) override;
  bool HandlesBulk() const override { return true; }
  void AcceptBulk(const char* data, std::size_t count) override;
  std::size_t SupplyBulk(char* data, std::size_t capacity) override;

 private:
  port::FileHandle Handle = port::kNoFile;
  std::int64_t ReadLeft = INT64_MAX;
  bool Error = false;
};

// The local file of a download. It is opened only once the server has taken
// the data command, so a download refused before that (no such remote
// file, no logon) leaves no new local file and an existing one as it was.
// When it continues a file, the first bytes received are the remote
// counterpart of the local bytes [check_from, check_from + expected.size()):
// they are compared and not written again; a difference takes no more.
class CDownloadTarget : public ITransferNotification {
 public:
  // keep: the file's bytes stay and the data is appended (else it is
  // emptied once the data starts). local_size: its size now.
  CDownloadTarget(std::string name, bool keep, std::int64_t local_size, std::int64_t check_from,
                  std::string expected);

  bool BeginData() override;
  bool TakesMore() const override;
  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override;
  void SupplyBlock(std::vector<char>& /*buffer*/, std::size_t& count) override { count = 0; }
  bool HandlesBulk() const override { return true; }
  void AcceptBulk(const char* data, std::size_t count) override;

  // The file could not be opened (OpenError() holds the system's code).
  bool OpenFailed() const { return OpenFailure; }
  int OpenError() const { return OpenErrorCode; }
  // The file to continue no longer had the size it had when it was looked
  // at (or could not be read then): nothing was written.
  bool SizeChanged() const { return Moved; }
  // A received byte differed from the local one it should equal.
  bool Differs() const { return Different; }
  // Fewer bytes came than were to be compared.
  bool CheckUnfinished() const { return Compared < Expected.size(); }
  // Bytes came past the compared range where nothing may be appended (the
  // local file goes on beyond it).
  bool Overran() const { return Beyond; }
  // What the local file holds now.
  std::int64_t FileBytes() const;
  // Closes the file; false when a write or the close failed.
  bool Finish();

 private:
  std::string Name;
  bool Keep;
  std::int64_t LocalSize;
  bool AppendsAtEnd;
  std::string Expected;
  std::size_t Compared = 0;
  std::int64_t Written = 0;
  CFile File;
  bool Opened = false;
  bool OpenFailure = false;
  int OpenErrorCode = 0;
  bool Moved = false;
  bool Different = false;
  bool Beyond = false;
};

// Collects received bytes in memory and yields them line by line.
class COutputStream : public ITransferNotification {
 public:
  explicit COutputStream(std::string line_end) : LineEnd(std::move(line_end)) {}

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override;
  void SupplyBlock(std::vector<char>& buffer, std::size_t& count) override;

  void Rewind() { ReadPosition = 0; }
  // The next line ended by the whole LineEnd; false when none is left.
  bool GetNextLine(std::string& line);
  const std::string& Content() const { return Text; }

 private:
  std::string LineEnd;
  std::string Text;
  std::size_t ReadPosition = 0;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_TRANSFERNOTIFICATION_H_
