#include "library/HandleTable.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "library/Session.h"

namespace ftpbridge {

namespace {

struct Table {
  std::mutex Mutex;
  // The value of the next handle; 64 bits do not wrap in a process's life.
  std::uint64_t Next = 1;
  std::unordered_map<std::uint64_t, SharedRecord> Records;
};

// Never destroyed: a host thread may still call in while the process exits.
Table& TheTable() {
  static Table* table = new Table();
  return *table;
}

std::uint64_t Key(ftpbridge_handle handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

ftpbridge_handle AddSession(SharedRecord record) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.Mutex);
  const std::uint64_t key = table.Next;
  table.Records.emplace(key, std::move(record));
  ++table.Next;
  return reinterpret_cast<ftpbridge_handle>(static_cast<std::uintptr_t>(key));
}

SharedRecord FindSession(ftpbridge_handle handle) {
  if (handle == nullptr) return nullptr;
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.Mutex);
  const auto found = table.Records.find(Key(handle));
  return found == table.Records.end() ? nullptr : found->second;
}

SharedRecord RemoveSession(ftpbridge_handle handle) {
  if (handle == nullptr) return nullptr;
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.Mutex);
  const auto found = table.Records.find(Key(handle));
  if (found == table.Records.end()) return nullptr;
  SharedRecord record = std::move(found->second);
  table.Records.erase(found);
  return record;
}

}  // namespace ftpbridge
