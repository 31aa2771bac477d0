// Listings parsed as their data arrives: LIST (settled by NLST where a line
// reads two ways) and MLSD, handed entry by entry to a sink.
#include <atomic>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ftp/FTPClient.h"
#include "ftp/LastElement.h"
#include "listing/LineSplitter.h"
#include "listing/ListingParser.h"
#include "listing/MlsdParser.h"

namespace nsFTP {

namespace {

// Cuts the data into lines for on_line as blocks arrive. At the byte limit it
// keeps the lines before it and asks the receive loop to stop, so a server
// that never ends a listing can neither exhaust memory nor hold the session
// for ever.
class ListingReceiver : public ITransferNotification {
 public:
  ListingReceiver(std::atomic<bool>& stop, std::function<void(std::string_view)> on_line)
      : Stop(stop), OnLine(std::move(on_line)) {}

  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override {
    if (Cut || count <= 0) return;
    std::size_t length = static_cast<std::size_t>(count);
    if (Bytes + length > CFTPClient::kMaxListingBytes) {
      length = CFTPClient::kMaxListingBytes - Bytes;
      Cut = true;
      Stop.store(true);
    }
    Bytes += length;
    Splitter.Feed(buffer.data(), length, OnLine);
  }
  void SupplyBlock(std::vector<char>& /*buffer*/, std::size_t& count) override { count = 0; }

  // The data ended normally: an unended last line counts.
  void Finish() { Splitter.Finish(OnLine); }

  bool Cut = false;

 private:
  std::atomic<bool>& Stop;
  std::function<void(std::string_view)> OnLine;
  CLineSplitter Splitter;
  std::size_t Bytes = 0;
};

// Collects every entry, for the callers that want them all as records.
class ListCollector : public IListingSink {
 public:
  bool Accept(const CFTPFileStatus& status) override {
    List.emplace_back(new CFTPFileStatus(status));
    return true;
  }
  void Rename(std::size_t index, const std::string& name) override {
    List[index]->Name = name;
    List[index]->ExtraFlag = false;
    List[index]->ExtraNumber = 0;
  }
  TFileStatusList List;
};

}  // namespace

struct CFTPClient::TwoReadings {
  std::size_t Index;
  std::string Name;       // with two number columns after the date
  std::string OtherName;  // without them
  bool NameListed = false;
  bool OtherListed = false;
};

bool CFTPClient::ReceiveListing(DataChannelCmd command, const std::string& path, bool passive,
                                const std::function<void(std::string_view)>& on_line) {
  ListingReceiver receiver(ListingChannel.Stop, on_line);
  // Only the limit sets it; a run ended by an exception may have left it set.
  ListingChannel.Stop.store(false);
  const bool listed = RunDataCommand(ListingChannel, command, path,
                                     CTransferType{CTransferType::Ascii, CTransferType::NonPrint},
                                     passive, 0, receiver);
  ListingChannel.Stop.store(false);
  if (receiver.Cut) {
    // The lines before the limit stand: a long listing gives its first rows.
    ReportError("Listing too long", kSource, kLineReceiveData);
    return true;
  }
  if (listed) receiver.Finish();
  return listed;
}

bool CFTPClient::ListDirectory(const std::string& path, IListingSink& sink, bool passive) {
  CListingParser parser;
  CFTPFileStatus status;
  std::vector<TwoReadings> ambiguous;
  std::size_t kept = 0;
  const bool listed = ReceiveListing(List, path, passive, [&](std::string_view line) {
    if (!parser.ParseLine(status, line)) return;
    status.Path = path;
    if (!sink.Accept(status)) return;
    if (!status.OtherName.empty()) {
      ambiguous.push_back({kept, status.Name, status.OtherName});
    }
    ++kept;
  });
  if (!listed) return false;
  if (!ambiguous.empty()) SettleReadings(path, passive, sink, ambiguous);
  return true;
}

// The server's own names decide: a line reads the other way only when NLST
// lists that reading's name and not the first one's. Without an answer the
// first reading stays.
void CFTPClient::SettleReadings(const std::string& path, bool passive, IListingSink& sink,
                                std::vector<TwoReadings>& ambiguous) {
  std::unordered_multimap<std::string_view, std::pair<TwoReadings*, bool>> wanted;
  for (TwoReadings& r : ambiguous) {
    wanted.emplace(r.Name, std::make_pair(&r, false));
    wanted.emplace(r.OtherName, std::make_pair(&r, true));
  }
  const bool listed = ReceiveListing(NameList, path, passive, [&](std::string_view line) {
    const auto [first, last] = wanted.equal_range(LastElement(line));
    for (auto it = first; it != last; ++it) {
      (it->second.second ? it->second.first->OtherListed : it->second.first->NameListed) = true;
    }
  });
  if (!listed) return;
  for (const TwoReadings& r : ambiguous) {
    if (r.OtherListed && !r.NameListed) sink.Rename(r.Index, r.OtherName);
  }
}

bool CFTPClient::ListDirectory(const std::string& path, TFileStatusList& list, bool passive) {
  ListCollector collector;
  if (!ListDirectory(path, collector, passive)) return false;
  list = std::move(collector.List);
  return true;
}

bool CFTPClient::ListMachineDirectory(const std::string& path, IListingSink& sink, bool passive) {
  CFTPFileStatus status;
  return ReceiveListing(MachineList, path, passive, [&](std::string_view line) {
    if (CMlsdParser::ParseLine(status, line) != CMlsdParser::Entry) return;
    status.Path = path;
    sink.Accept(status);
  });
}

bool CFTPClient::ListWithFacts(const std::string& path, IListingSink& sink, bool passive,
                               bool& exact) {
  exact = Features().Mlst;
  return exact ? ListMachineDirectory(path, sink, passive) : ListDirectory(path, sink, passive);
}

}  // namespace nsFTP
