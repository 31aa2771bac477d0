#ifndef FTPBRIDGE_FTP_TRANSFERNOTIFICATION_H_
#define FTPBRIDGE_FTP_TRANSFERNOTIFICATION_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nsFTP {

// Where a data command's bytes go to (AcceptBlock) or come from
// (SupplyBlock). Never destroyed through this interface.
class ITransferNotification {
 public:
  // Takes count bytes from the start of buffer before returning.
  virtual void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) = 0;
  // Fills buffer from its start, at most its size; 0 means the data ended.
  virtual void SupplyBlock(std::vector<char>& buffer, std::size_t& count) = 0;

 protected:
  ~ITransferNotification() = default;
};

// A local file read or written through a standard stream. A failed write,
// read or close is remembered (Failed()), so a transfer is never taken for a
// success when its local file is incomplete.
class CFile : public ITransferNotification {
 public:
  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile();

  bool Open(const std::string& name, const char* mode);
  // Closes the stream; false when the close (and its final flush) failed.
  bool Close();
  bool IsOpen() const { return Stream != nullptr; }
  bool Failed() const { return Error; }

  // 64-bit positioning of the open stream; false (and Failed()) on error.
  bool SeekToEnd();
  bool SeekTo(std::int64_t offset);
  std::int64_t Position() const;

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override;
  void SupplyBlock(std::vector<char>& buffer, std::size_t& count) override;

 private:
  std::FILE* Stream = nullptr;
  bool Error = false;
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
