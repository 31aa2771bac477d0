// LIST into memory, then one parsed record per understood line.
#include <memory>

#include "ftp/FTPClient.h"
#include "listing/ListingParser.h"

namespace nsFTP {

bool CFTPClient::ListDirectory(const std::string& path, TFileStatusList& list,
                               bool passive) {
  // The whole listing is received before any line is parsed.
  COutputStream stream(LineEnd);
  if (!RunDataCommand(ListingChannel, List, path,
                      CTransferType{CTransferType::Ascii, CTransferType::NonPrint},
                      passive, 0, stream)) {
    return false;
  }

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
