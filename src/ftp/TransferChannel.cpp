#include "ftp/TransferChannel.h"

#include "ftp/FTPClient.h"

namespace nsFTP {

CTransferChannel::CTransferChannel() = default;
CTransferChannel::~CTransferChannel() = default;

}  // namespace nsFTP
