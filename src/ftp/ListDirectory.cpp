// LIST into memory, then one parsed record per understood line.
#include <atomic>
#include <memory>
#include <vector>

#include "ftp/FTPClient.h"
#include "listing/ListingParser.h"

namespace nsFTP {

namespace {

// Hands blocks on to the stream until the listing would pass the limit; then
// asks the receive loop to stop, so a server that never ends a listing can
// neither exhaust memory nor hold the session for ever.
class BoundedListing : public ITransferNotification {
 public:
  BoundedListing(COutputStream& stream, std::atomic<bool>& stop)
      : Stream(stream), Stop(stop) {}

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override {
    if (TooLong) return;
    if (count > 0 && Stream.Content().size() + static_cast<std::size_t>(count) >
                         CFTPClient::kMaxListingBytes) {
      TooLong = true;
      Stop.store(true);
      return;
    }
    Stream.AcceptBlock(buffer, count);
  }
  void SupplyBlock(std::vector<char>& buffer, std::size_t& count) override {
    Stream.SupplyBlock(buffer, count);
  }

  bool TooLong = false;

 private:
  COutputStream& Stream;
  std::atomic<bool>& Stop;
};

}  // namespace

bool CFTPClient::ListDirectory(const std::string& path, TFileStatusList& list,
                               bool passive) {
  // The whole listing is received before any line is parsed.
  COutputStream stream(LineEnd);
  BoundedListing bounded(stream, ListingChannel.Stop);
  // Only the limit sets it; a run ended by an exception may have left it set.
  ListingChannel.Stop.store(false);
  const bool listed = RunDataCommand(
      ListingChannel, List, path,
      CTransferType{CTransferType::Ascii, CTransferType::NonPrint}, passive, 0,
      bounded);
  if (bounded.TooLong) {
    ReportError("Listing too long", kSource, kLineReceiveData);
    return false;
  }
  if (!listed) return false;

  list.clear();
  CListingParser parser;
  stream.Rewind();
  std::string line;
  std::unique_ptr<CFTPFileStatus> status;
  while (stream.GetNextLine(line)) {
    if (!status) status = std::make_unique<CFTPFileStatus>();
    if (!parser.ParseLine(*status, line)) continue;  // reused for the next line
    status->Path = path;
    nsSP::RCIPtr<CFTPFileStatus> shared(status.get());
    status.release();
    list.push_back(std::move(shared));
  }
  return true;
}

}  // namespace nsFTP
