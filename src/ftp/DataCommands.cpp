// Running one data command: the transfer type, the data connection, the
// block loops in either direction, and the final reply.
#include <algorithm>
#include <memory>
#include <optional>

#include "ftp/FTPClient.h"
#include "ftp/SocketGuard.h"

namespace nsFTP {

bool CFTPClient::ApplyTransferType(const CTransferType& type) {
  if (!IsConnected()) return false;
  if (!Remembered) Remembered = CTransferType{CTransferType::Ascii, CTransferType::NonPrint};
  if (type == *Remembered) return true;
  CommandResult result = SetTransferType(type, 0);
  // "TYPE A N" means the same as "TYPE A", which is all some servers
  // (pyftpdlib) understand: ask again without the default format.
  if (result == Refused && type.Fmt == CTransferType::NonPrint &&
      (type.Repr == CTransferType::Ascii || type.Repr == CTransferType::Ebcdic)) {
    result = SimpleCommand(type.Repr == CTransferType::Ascii ? "TYPE A" : "TYPE E", '2');
  }
  if (result != Accepted) return false;
  Remembered = type;
  return true;
}

// The end of sent data: the server reads it and closes its end in turn. A
// reset instead means that not all of the data was taken (the connection
// was cut on the way although every send succeeded), which the final reply
// may not tell. Bounded by the time-out.
bool CFTPClient::ConfirmDataTaken(nsSocket::IBlockingSocket& data) {
  if (data.FinishSending(TimeoutLimit)) return true;
  ReportError("Data connection reset before all data was taken", kSource, kLineSendData);
  data.Cleanup();
  return false;
}

bool CFTPClient::RunDataCommand(CTransferChannel& record, DataChannelCmd command,
                                const std::string& path, const CTransferType& type, bool passive,
                                std::uint64_t restart_offset, ITransferNotification& endpoint) {
  if (!IsConnected()) return false;
  if (!ApplyTransferType(type)) return false;

  std::unique_ptr<nsSocket::IBlockingSocket> data(Control->CreateInstance());
  SocketGuard release_data(*data);
  const bool opened = passive ? OpenPassiveData(*data, command, path, restart_offset)
                              : OpenActiveData(*data, command, path, restart_offset);
  if (!opened) return false;

  // Under PROT P the data connection's TLS starts once the server has taken
  // the command; it is closed with close_notify before the socket.
  std::optional<nsSocket::CTlsSocket> secured;
  nsSocket::IBlockingSocket* channel = data.get();
  if (ProtectedData) {
    secured.emplace(*data, Tls);
    if (!SecureData(*secured)) {
      CServerReply ignored;
      ReadReply(ignored);
      return false;
    }
    channel = &*secured;
  }

  DataEnd end = DataEnd::Failed;
  if (!endpoint.BeginData()) {
    channel->Abort();
    CServerReply ignored;
    ReadReply(ignored);
    return false;
  }
  switch (command) {
    case List:
    case NameList:
    case MachineList:
    case Retrieve: end = ReceiveData(record, endpoint, *channel); break;
    case Store:
    case StoreUnique:
    case Append: end = SendData(record, endpoint, *channel); break;
  }
  const bool receiving =
      command == List || command == NameList || command == MachineList || command == Retrieve;
  bool moved = end == DataEnd::Complete;
  if (moved && !receiving) moved = ConfirmDataTaken(*channel);
  // Closing our end first: it ends the data of a sending command, and some
  // servers hold the final reply of a receiving one until we have closed.
  // A stopped transfer is broken off with a reset, whichever way it went: a
  // server still sending answers at once, and a server still receiving
  // sees a broken connection, never the orderly end of a whole file.
  if (end == DataEnd::Stopped || end == DataEnd::Refused) {
    channel->Abort();
  } else {
    try {
      channel->Close();
    } catch (const nsSocket::CBlockingSocketException& e) {
      ReportError(e, kSource, receiving ? kLineReceiveData : kLineSendData);
      channel->Cleanup();
      moved = false;
    }
  }

  // The final reply is read even when the data phase failed: left unread it
  // would be taken for the answer to the next command.
  CServerReply reply;
  const bool replied = ReadReply(reply);
  return moved && replied && reply.Class() == '2';
}

}  // namespace nsFTP
