// The parts of the platform layer that are written once for both.
#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "Platform.h"
#include "Platform_internal.h"

namespace cli::platform {

namespace internal {

std::atomic<int> Requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> ReadingSecret{false};

}  // namespace internal

bool InterruptRequested() { return internal::Requested.load() != 0; }

std::optional<std::string> MakeTemporaryFile() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  return MakeFileBeside(NameOf(folder / "ftpbridge.tmp"));
}

std::optional<std::string> MakeFileBeside(const std::string& path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = path + "." + std::to_string(std::random_device{}()) + ".part";
    const int fd = OpenPrivate(name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) {
      ClosePrivate(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace cli::platform
