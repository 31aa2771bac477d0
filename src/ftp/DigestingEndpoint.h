// An endpoint that passes every byte on to another one and computes their
// digest on the way, so that a verified transfer reads its file only once.
#ifndef FTPBRIDGE_FTP_DIGESTINGENDPOINT_H_
#define FTPBRIDGE_FTP_DIGESTINGENDPOINT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftp/TransferNotification.h"
#include "port/digest.h"

namespace nsFTP {

class CDigestingEndpoint final : public ITransferNotification {
 public:
  CDigestingEndpoint(ITransferNotification& inner, std::unique_ptr<port::Digest> digest)
      : Inner(inner), Sum(std::move(digest)) {}

  // Bytes that are part of the file but do not move (a resumed transfer's
  // kept start), in order, before the first block.
  void AddKept(const char* data, std::size_t count) { Sum->Update(data, count); }
  std::string HexFinal() { return Sum->HexFinal(); }
  // The bytes that moved through it.
  std::int64_t Bytes() const { return Moved; }

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override {
    Inner.AcceptBlock(buffer, count);
    Add(buffer.data(), static_cast<std::size_t>(count));
  }
  void SupplyBlock(std::vector<char>& buffer, std::size_t& count) override {
    Inner.SupplyBlock(buffer, count);
    Add(buffer.data(), count);
  }
  bool HandlesBulk() const override { return Inner.HandlesBulk(); }
  bool BeginData() override { return Inner.BeginData(); }
  bool TakesMore() const override { return Inner.TakesMore(); }
  void AcceptBulk(const char* data, std::size_t count) override {
    Inner.AcceptBulk(data, count);
    Add(data, count);
  }
  std::size_t SupplyBulk(char* data, std::size_t capacity) override {
    const std::size_t count = Inner.SupplyBulk(data, capacity);
    Add(data, count);
    return count;
  }

 private:
  void Add(const char* data, std::size_t count) {
    Sum->Update(data, count);
    Moved += static_cast<std::int64_t>(count);
  }

  ITransferNotification& Inner;
  std::unique_ptr<port::Digest> Sum;
  std::int64_t Moved = 0;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_DIGESTINGENDPOINT_H_
