// The window host's console file check at start (decompress and hash every embedded file, read
// checksums.json, compare) and the restore, over the executable's own embedded table and over a
// synthetic table of the size the console reaches with its source maps (about 10 MB).
//
//   build/bench/console_files_bench [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/asset_table.h"
#include "host/console_files.h"
#include "host/gzip.h"

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this process, to read figures taken on a busy machine.
double cpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void measure(const char* what, const AssetTable& table, int runs) {
  const fs::path dir = fs::temp_directory_path() / ("korvane-files-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  size_t files = 0;
  size_t bytes = 0;
  const auto sums = computeChecksums(table);
  for (const auto& [key, sum] : sums.value()) {
    ++files;
    bytes += table.Asset(key).value().size();
  }
  std::vector<double> restore;
  std::vector<double> check;
  std::vector<double> checkCpu;
  for (int i = 0; i < runs; ++i) {
    fs::remove(dir / "resources/checksums.json");
    const auto t0 = Clock::now();
    const Result<bool> r = checkConsoleFiles(table, dir.string());
    restore.push_back(millis(Clock::now() - t0));
    if (!r.ok() || !r.value()) std::printf("unexpected: no restore\n");
    const auto t1 = Clock::now();
    const double c1 = cpuMillis();
    const Result<bool> again = checkConsoleFiles(table, dir.string());
    checkCpu.push_back(cpuMillis() - c1);
    check.push_back(millis(Clock::now() - t1));
    if (!again.ok() || again.value()) std::printf("unexpected: %s\n", again.status().text().c_str());
  }
  std::printf(
      "%s: %zu files, %.2f MB uncompressed; check (nothing to write) median %.2f ms "
      "(CPU %.2f ms), restore median %.2f ms (%d runs)\n",
      what, files, static_cast<double>(bytes) / 1e6, median(check), median(checkCpu), median(restore), runs);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  measure("embedded table", bundledAssets(), runs);

  // Script-like text compresses as the real bundles do (about 3-4 : 1).
  std::mt19937 random(7);
  const std::vector<std::string> words = {"function", "return", "const",   "this.", "=>",    "{",
                                          "}",        "(",      ")",       ";\n",   "value", "props",
                                          "emit",     "0x7e",   "\"id\":", "[",     "]"};
  const auto text = [&](size_t size) {
    std::string s;
    while (s.size() < size) s += words[random() % words.size()] + std::to_string(random() % 1000) + " ";
    s.resize(size);
    return s;
  };
  std::vector<std::pair<std::string, std::string>> files = {
      {"resources/app/index.html", text(1215)},
      {"resources/app/assets/js/app.js", text(96685)},
      {"resources/app/assets/js/app.js.map", text(301754)},
      {"resources/app/assets/js/chunk-vendors.js", text(1733648)},
      {"resources/app/assets/js/chunk-vendors.js.map", text(6735452)},
      {"resources/app/assets/css/chunk-vendors.css", text(209284)},
  };
  for (int i = 0; i < 21; ++i)
    files.push_back({"resources/app/assets/img/" + std::to_string(i) + ".png", text(10000)});
  std::vector<std::string> streams;
  for (const auto& f : files) streams.push_back(gzipCompress(f.second));
  std::vector<AssetSource> sources;
  for (size_t i = 0; i < files.size(); ++i) {
    sources.push_back({files[i].first.c_str(), reinterpret_cast<const unsigned char*>(streams[i].data()),
                       streams[i].size(), static_cast<int64_t>(files[i].second.size())});
  }
  measure("synthetic 9.3 MB table", AssetTable(sources), std::max(3, runs / 4));
  return 0;
}
