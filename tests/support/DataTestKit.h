// Helpers for the data path tests: a session connected to a scripted server,
// endpoints that record or supply blocks, and deterministic bytes.
#ifndef FTPBRIDGE_TESTS_SUPPORT_DATATESTKIT_H_
#define FTPBRIDGE_TESTS_SUPPORT_DATATESTKIT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FTPClient.h"
#include "support/Files.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/TestSession.h"

namespace ftptest {

// Collects what a receive loop hands on, block by block.
class BlockRecorder : public nsFTP::ITransferNotification {
 public:
  // Called after each block was taken (e.g. to set a stop flag).
  std::function<void(std::size_t block_index)> AfterBlock;

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override {
    Sizes.push_back(count);
    Data.append(buffer.data(), static_cast<std::size_t>(count));
    if (AfterBlock) AfterBlock(Sizes.size() - 1);
  }
  void SupplyBlock(std::vector<char>&, std::size_t& count) override { count = 0; }

  std::vector<std::int32_t> Sizes;
  std::string Data;
};

// Supplies given bytes in blocks of the buffer's size.
class BytesSource : public nsFTP::ITransferNotification {
 public:
  explicit BytesSource(std::string bytes) : Bytes(std::move(bytes)) {}
  // Called after each block was placed in the buffer.
  std::function<void(std::size_t block_index)> AfterSupply;

  void AcceptBlock(const std::vector<char>&, std::int32_t) override {}
  void SupplyBlock(std::vector<char>& buffer, std::size_t& count) override {
    count = std::min(buffer.size(), Bytes.size() - At);
    std::copy_n(Bytes.data() + At, count, buffer.data());
    At += count;
    if (count != 0 && AfterSupply) AfterSupply(Blocks++);
  }

 private:
  std::string Bytes;
  std::size_t At = 0;
  std::size_t Blocks = 0;
};

// Connects session to server and reads the greeting.
inline bool ConnectGreeted(nsFTP::CFTPClient& session, const ScriptedServer& server) {
  if (!session.OpenControlConnection(server.ListenHost(), server.Port())) return false;
  nsFTP::CServerReply greeting;
  return session.ReadReply(greeting);
}

// The session still reads the answer to its own next command: the text of
// its reply to NOOP, empty when none came.
inline std::string NoopReply(nsFTP::CFTPClient& session) {
  nsFTP::CServerReply reply;
  if (!session.SendCommand("NOOP") || !session.ReadReply(reply)) return "";
  return reply.Text;
}

// A session with a 1 s time-out connected to a scripted server that has
// greeted it; the observer sees everything from the greeting on.
class ScriptedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Greet();
    client->Observers().Attach(&observer);
  }
  void TearDown() override { client->CloseControlConnection(); }

  bool Connect() { return ConnectGreeted(*client, server); }
  std::string NoopReply() { return ftptest::NoopReply(*client); }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    for (const auto& e : observer.Errors()) {
      lines.push_back(std::to_string(e.Line) + " " + e.Message);
    }
    return lines;
  }

  ScriptedServer server;
  std::unique_ptr<nsFTP::CFTPClient> client = MakeTestSession(std::chrono::seconds(1));
  RecordingObserver observer;
  nsFTP::CTransferChannel record;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_DATATESTKIT_H_
