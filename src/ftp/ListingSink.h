#ifndef FTPBRIDGE_FTP_LISTINGSINK_H_
#define FTPBRIDGE_FTP_LISTINGSINK_H_

#include <cstddef>
#include <string>

#include "listing/FTPFileStatus.h"

namespace nsFTP {

// Where the entries of a listing go as they are parsed. The sink decides
// what it keeps: a listing costs no more memory than what it keeps.
class IListingSink {
 public:
  // One entry, in server order. True when the sink keeps it; kept entries
  // are numbered from 0 in the order they were kept.
  virtual bool Accept(const CFTPFileStatus& status) = 0;
  // The kept entry number index has the name name after all (the server's
  // own name list settled a line that reads two ways).
  virtual void Rename(std::size_t index, const std::string& name) = 0;

 protected:
  ~IListingSink() = default;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_LISTINGSINK_H_
