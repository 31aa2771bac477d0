// Counts the descriptors this process has open, to show that code under test
// leaves none behind.
#ifndef FTPBRIDGE_TESTS_SUPPORT_FDCOUNT_H_
#define FTPBRIDGE_TESTS_SUPPORT_FDCOUNT_H_

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <cstddef>
#include <string>

namespace ftptest {

#ifdef _WIN32
// Open handles of this process: sockets and files are handles on Windows.
// GetProcessHandleCount gives 0 under Wine, so the handle values themselves
// are probed; the system hands out the lowest free ones, so a long run of
// unused values ends the table.
//
// Windows Sockets opens a few handles of its own the first time a thread
// uses a socket and the first time a connect fails; they stay for the
// process's life. The first count makes them exist, so that they are not
// taken for a leak of the code under test.
inline void OpenSocketProvidersHandles() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof a;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
  closesocket(probe);  // bound, never listening: the connect below is refused
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  closesocket(s);
}

// Whether a handle is one of the events, semaphores and mutexes that the
// C runtime's and the thread library's locks make the first time they are
// contended and keep for the process's life: not what the code under test
// opens, and made whenever the threads happen to meet.
inline bool IsLazyLockObject(HANDLE handle) {
  using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const QueryObject query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr) return false;
  // OBJECT_TYPE_INFORMATION starts with the type's name.
  struct TypeName {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
  };
  alignas(8) unsigned char info[512] = {};
  ULONG length = 0;
  if (query(handle, 2 /* ObjectTypeInformation */, info, sizeof info, &length) < 0) return false;
  const auto* name = reinterpret_cast<const TypeName*>(info);
  if (name->Buffer == nullptr) return false;
  const std::wstring type(name->Buffer, name->Length / sizeof(wchar_t));
  return type == L"Event" || type == L"Semaphore" || type == L"Mutant" || type == L"KeyedEvent";
}

inline std::size_t OpenDescriptorCount() {
  thread_local bool warmed = (OpenSocketProvidersHandles(), true);
  (void)warmed;
  std::size_t count = 0;
  int unused = 0;
  for (ULONG_PTR value = 4; unused < 256; value += 4) {
    DWORD flags = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (GetHandleInformation(handle, &flags) != 0) {
      if (!IsLazyLockObject(handle)) ++count;
      unused = 0;
    } else {
      ++unused;
    }
  }
  return count;
}
#else
// Open descriptors of this process (the directory stream's own is not counted).
inline std::size_t OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;
}
#endif

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_FDCOUNT_H_
