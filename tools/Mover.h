// Moving files over one logon: each file a background transfer of the
// library, followed to its end, retried after network failures, with a
// line per file and a total when there are several.
#ifndef FTPBRIDGE_TOOLS_MOVER_H_
#define FTPBRIDGE_TOOLS_MOVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "Connection.h"

namespace cli {

// One file to move. Local "-" stands for standard output (get) or input
// (put).
struct FileJob {
  std::string Remote;
  std::string Local;
  std::optional<std::int64_t> RemoteSize;  // when a listing told it exactly
};

class Mover {
 public:
  Mover(const ConnectOptions& connect, const CommonOptions& options);
  Connection& Remote() { return *Session; }

  void Download(const FileJob& job);
  void Upload(const FileJob& job);
  // Shows the total of a run of several files.
  void Finish();
  // With several files each one gets a line of its own, and the run a total.
  bool Several = false;

 private:
  enum class Direction { Get, Put };
  // Starts and follows a transfer, retrying after network failures; gives
  // the bytes this run moved. what names the transfer in messages.
  std::int64_t Run(Direction direction, const FileJob& job, const std::string& local,
                   const std::string& what, const std::string& kept,
                   const std::function<void(std::int64_t)>& on_poll);
  void Reconnect();
  void Note(const std::string& text) const;
  void FileDone(const std::string& name, std::int64_t bytes, double seconds);

  ConnectOptions Connect;
  const CommonOptions& Options;
  std::unique_ptr<Connection> Session;
  int Files = 0;
  std::int64_t Bytes = 0;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
};

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_MOVER_H_
