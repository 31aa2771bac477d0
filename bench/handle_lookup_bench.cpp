// What looking a handle up costs an export: the table lookup alone among a
// few or many live sessions, beside a whole cheap export (IsConnected), which
// includes the lookup.
#include <benchmark/benchmark.h>

#include <vector>

#include "ftpbridge.h"
#include "library/Frame.h"

namespace {

class Sessions {
 public:
  explicit Sessions(int count) {
    for (int i = 0; i < count; ++i) Handles.push_back(getCFtpClient());
  }
  ~Sessions() {
    for (ftpbridge_handle h : Handles) releaseCFtpClient(h);
  }
  ftpbridge_handle Middle() const { return Handles[Handles.size() / 2]; }

 private:
  std::vector<ftpbridge_handle> Handles;
};

void BM_HandleLookup(benchmark::State& state) {
  Sessions sessions(static_cast<int>(state.range(0)));
  const ftpbridge_handle h = sessions.Middle();
  for (auto _ : state) {
    auto s = ftpbridge::SessionOf(h);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_HandleLookup)->Arg(1)->Arg(1000)->ThreadRange(1, 4);

void BM_IsConnectedExport(benchmark::State& state) {
  Sessions sessions(static_cast<int>(state.range(0)));
  const ftpbridge_handle h = sessions.Middle();
  for (auto _ : state) benchmark::DoNotOptimize(IsConnected(h));
}
BENCHMARK(BM_IsConnectedExport)->Arg(1)->Arg(1000);

}  // namespace
