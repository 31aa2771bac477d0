#ifndef FTPBRIDGE_FTP_LASTELEMENT_H_
#define FTPBRIDGE_FTP_LASTELEMENT_H_

#include <string_view>

namespace nsFTP {

// The last element of a remote path, trailing slashes ignored: "a.txt" for
// "/d/a.txt" and "d" for "/d/"; the root ("/", "//") is "/" and a path
// without a slash is itself.
inline std::string_view LastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_LASTELEMENT_H_
