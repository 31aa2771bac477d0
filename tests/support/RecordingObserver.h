// An observer that records every event of a session, for tests to inspect.
// Events may come from a worker thread, so the records are guarded.
#ifndef FTPBRIDGE_TESTS_SUPPORT_RECORDINGOBSERVER_H_
#define FTPBRIDGE_TESTS_SUPPORT_RECORDINGOBSERVER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ftp/Notification.h"

namespace ftptest {

// Each callback and each reader takes M for itself, and readers hand out copies, so a test may
// look at the records while the session is still adding to them.
class RecordingObserver : public nsFTP::CNotification {
 public:
  struct Error {
    std::string Message;
    std::string Source;
    std::int32_t Line;
  };
  struct Reply {
    std::string Text;
    std::string Code;  // the three code characters, empty when not valid
  };
  // From and To follow the direction of the transfer: remote then local for a download, local then
  // remote for an upload. Starting and finishing each add an entry, so one complete transfer
  // leaves two.
  struct Transfer {
    std::string From;
    std::string To;
    std::int64_t Size;
  };

  void OnError(const std::string& message, const std::string& source, std::int32_t line) override {
    std::lock_guard<std::mutex> lock(M);
    // Both lists change under one lock, so a reader never finds the order in EventList at odds
    // with the order in ErrorList.
    ErrorList.push_back({message, source, line});
    EventList.push_back("error " + message);
  }
  void OnCommand(const std::string& line) override {
    std::lock_guard<std::mutex> lock(M);
    CommandList.push_back(line);
    EventList.push_back("command " + line);
  }
  void OnReply(const nsFTP::CServerReply& reply) override {
    std::lock_guard<std::mutex> lock(M);
    // The length is given explicitly, so exactly three characters are taken and no terminator is
    // needed after them. A zero first character gives an empty code.
    std::string code(reply.Code, reply.Code[0] == 0 ? 0 : 3);
    ReplyList.push_back({reply.Text, code});
    EventList.push_back("reply " + reply.Text);
  }
  void OnDataReceiveStarted() override { Add("receive started"); }
  void OnDataReceiveEnded(std::int64_t total) override {
    Add("receive ended " + std::to_string(total));
  }
  // Blocks are only counted and add no event, so Events() does not depend on how the data was cut
  // into blocks.
  void OnBlockReceived(const std::vector<char>& /*buffer*/, std::int32_t count) override {
    std::lock_guard<std::mutex> lock(M);
    ReceivedBytes += count;
  }
  void OnBlockSent(const std::vector<char>& /*buffer*/, std::int32_t count) override {
    std::lock_guard<std::mutex> lock(M);
    SentBytes += count;
  }
  void OnDownloadStarting(const std::string& remote, const std::string& local,
                          std::int64_t size) override {
    AddTransfer("download starting", remote, local, size);
  }
  void OnDownloadFinished(const std::string& remote, const std::string& local,
                          std::int64_t size) override {
    AddTransfer("download finished", remote, local, size);
  }
  void OnUploadStarting(const std::string& local, const std::string& remote,
                        std::int64_t size) override {
    AddTransfer("upload starting", local, remote, size);
  }
  void OnUploadFinished(const std::string& local, const std::string& remote,
                        std::int64_t size) override {
    AddTransfer("upload finished", local, remote, size);
  }

  std::vector<Error> Errors() const { return Copy(ErrorList); }
  std::vector<std::string> Commands() const { return Copy(CommandList); }
  std::vector<Reply> Replies() const { return Copy(ReplyList); }
  std::vector<Transfer> Transfers() const { return Copy(TransferList); }
  // Every event in order, as "command X", "reply X", "error X",
  // "receive started", "receive ended N", "download starting R L N", ...
  std::vector<std::string> Events() const { return Copy(EventList); }
  std::int64_t BytesReceived() const {
    std::lock_guard<std::mutex> lock(M);
    return ReceivedBytes;
  }
  std::int64_t BytesSent() const {
    std::lock_guard<std::mutex> lock(M);
    return SentBytes;
  }

 private:
  // The list comes by reference and is read only once M is held; the returned copy is complete
  // before the lock is released.
  template <typename T>
  std::vector<T> Copy(const std::vector<T>& list) const {
    std::lock_guard<std::mutex> lock(M);
    return list;
  }
  // Takes M, which is not recursive, so a caller must not hold it already.
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(M);
    EventList.push_back(event);
  }
  // The name order is the caller's. A 12-byte download of /a to b adds the event "download
  // starting /a b 12".
  void AddTransfer(const std::string& what, const std::string& from, const std::string& to,
                   std::int64_t size) {
    std::lock_guard<std::mutex> lock(M);
    TransferList.push_back({from, to, size});
    EventList.push_back(what + " " + from + " " + to + " " + std::to_string(size));
  }

  // Mutable so that the const readers can lock it. It guards all the lists and both byte counts.
  mutable std::mutex M;
  std::vector<Error> ErrorList;
  std::vector<std::string> CommandList;
  std::vector<Reply> ReplyList;
  std::vector<Transfer> TransferList;
  std::vector<std::string> EventList;
  std::int64_t ReceivedBytes = 0;
  std::int64_t SentBytes = 0;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_RECORDINGOBSERVER_H_
