#ifndef FTPBRIDGE_FTP_TRANSFERTYPE_H_
#define FTPBRIDGE_FTP_TRANSFERTYPE_H_

#include <cstdint>

namespace nsFTP {

// Representation type and format of a transfer (TYPE).
struct CTransferType {
  enum Representation : std::int32_t { Ascii = 0, Ebcdic = 1, Image = 2, Local = 3 };
  enum Format : std::int32_t { NonPrint = 0, Telnet = 1, CarriageControl = 2 };

  std::int32_t Repr = Ascii;
  std::int32_t Fmt = NonPrint;

  friend bool operator==(const CTransferType&, const CTransferType&) = default;
};

// The data commands, in wire order of their values.
enum DataChannelCmd : std::int32_t {
  List = 0,
  NameList = 1,
  Retrieve = 2,
  Store = 3,
  StoreUnique = 4,
  Append = 5,
  MachineList = 6,  // MLSD (RFC 3659)
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_TRANSFERTYPE_H_
