#include "host/asset_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "host/console_files.h"
#include "host/gzip.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A table made the way the generator makes one: each file gzip-compressed.
class FixtureTable {
 public:
  explicit FixtureTable(std::vector<std::pair<std::string, std::string>> files, bool cutLastStream = false)
      : files_(std::move(files)) {
    for (const auto& [path, bytes] : files_) streams_.push_back(gzipCompress(bytes));
    if (cutLastStream) streams_.back().resize(streams_.back().size() / 2);
    for (size_t i = 0; i < files_.size(); ++i) {
      sources_.push_back({files_[i].first.c_str(), reinterpret_cast<const unsigned char*>(streams_[i].data()),
                          streams_[i].size(), static_cast<int64_t>(files_[i].second.size())});
    }
    table_ = std::make_unique<AssetTable>(sources_);
  }
  const AssetTable& operator*() const { return *table_; }
  const AssetTable* operator->() const { return table_.get(); }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<std::string> streams_;
  std::vector<AssetSource> sources_;
  std::unique_ptr<AssetTable> table_;
};

const std::vector<std::pair<std::string, std::string>> kConsole = {
    {"resources/app/index.html", "<!doctype html><title>t</title>"},
    {"resources/app/assets/js/a&b.js", "abc"},
    {"resources/app/assets/empty.css", ""},
    {"resources/icon.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
};

// A temporary directory per test.
struct TempDir {
  TempDir() {
    path = fs::temp_directory_path() / ("korvane-assets-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

using Names = std::vector<std::string>;
struct Info {
  std::string name;
  int64_t size;
};
using Expected = std::variant<std::string, Names, Info>;

TEST(AssetTable, OperationsAndTheirErrors) {
  const FixtureTable table(kConsole);
  const FixtureTable broken({{"resources/x\"y.bin", "content"}}, /*cutLastStream=*/true);
  const std::string cut = "Read \"resources/x\\\"y.bin\": unexpected EOF";
  struct Case {
    const char* op;
    const AssetTable* on;
    std::string name;
    Expected value;
    std::string error;
  };
  const Case cases[] = {
      {"Asset", &*table, "resources/app/index.html", std::string("<!doctype html><title>t</title>"), ""},
      {"Asset", &*table, "resources\\app\\index.html", std::string("<!doctype html><title>t</title>"), ""},
      {"Asset", &*table, "resources/app/assets/empty.css", std::string(), ""},
      {"Asset", &*table, "resources/app", {}, "Asset resources/app not found"},
      {"Asset", &*table, "resources\\nope", {}, "Asset resources\\nope not found"},
      {"Asset", &*table, "/resources/icon.png", {}, "Asset /resources/icon.png not found"},
      {"Asset", &*broken, "resources\\x\"y.bin", {}, "Asset resources\\x\"y.bin can't read by error: " + cut},
      {"AssetInfo", &*table, "resources\\icon.png", Info{"resources/icon.png", 10}, ""},
      {"AssetInfo", &*table, "resources/app", {}, "AssetInfo resources/app not found"},
      {"AssetInfo",
       &*broken,
       "resources/x\"y.bin",
       {},
       "AssetInfo resources/x\"y.bin can't read by error: " + cut},
      {"AssetDir", &*table, "", Names{"resources"}, ""},
      {"AssetDir", &*table, "resources", Names{"app", "icon.png"}, ""},
      {"AssetDir", &*table, "resources\\app", Names{"assets", "index.html"}, ""},
      {"AssetDir", &*table, "resources/", {}, "Asset resources/ not found"},
      {"AssetDir", &*table, "resources//app", {}, "Asset resources//app not found"},
      {"AssetDir", &*table, "resources/app/index.html", {}, "Asset resources/app/index.html not found"},
      {"AssetDir", &*table, "runtime", {}, "Asset runtime not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + "(" + c.name + ")");
    const std::string op = c.op;
    if (op == "Asset") {
      const auto r = c.on->Asset(c.name);
      EXPECT_EQ(r.error, c.error);
      if (c.error.empty()) {
        EXPECT_EQ(r.value, std::get<std::string>(c.value));
      }
    } else if (op == "AssetInfo") {
      const auto r = c.on->AssetInfo(c.name);
      EXPECT_EQ(r.error, c.error);
      if (c.error.empty()) {
        EXPECT_EQ(r.value.name, std::get<Info>(c.value).name);
        EXPECT_EQ(r.value.size, std::get<Info>(c.value).size);
        EXPECT_EQ(r.value.mode, 0666U);
        EXPECT_EQ(r.value.modTime, 1610441667);
        EXPECT_FALSE(r.value.IsDir());
      }
    } else {
      const auto r = c.on->AssetDir(c.name);
      EXPECT_EQ(r.error, c.error);
      if (c.error.empty()) {
        Names got = r.value;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, std::get<Names>(c.value));
      }
    }
  }
}

struct Written {
  std::string bytes;
  unsigned mode;
  std::time_t mtime;
  std::time_t atime;
};

Written written(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {readText(p), st.st_mode & 07777, st.st_mtim.tv_sec, st.st_atim.tv_sec};
}

TEST(AssetTable, RestoreWritesFilesWithFixedModeAndTime) {
  const FixtureTable table(kConsole);
  const mode_t oldMask = ::umask(0);
  struct Case {
    std::string name;
    std::vector<std::string> expectFiles;
  };
  const Case cases[] = {
      {"resources/app/index.html", {"resources/app/index.html"}},
      {"resources\\icon.png", {"resources/icon.png"}},
      {"resources\\app",
       {"resources/app/index.html", "resources/app/assets/js/a&b.js", "resources/app/assets/empty.css"}},
      {"",
       {"resources/app/index.html", "resources/app/assets/js/a&b.js", "resources/app/assets/empty.css",
        "resources/icon.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(table->RestoreAssets(dir.path.string(), c.name), "");
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) files += e.is_regular_file() ? 1U : 0U;
    EXPECT_EQ(files, c.expectFiles.size());
    for (const std::string& f : c.expectFiles) {
      const Written w = written(dir.path / f);
      EXPECT_EQ(w.bytes, table->Asset(f).value);
      EXPECT_EQ(w.mode, 0666U);
      EXPECT_EQ(w.mtime, 1610441667);
      EXPECT_EQ(w.atime, 1610441667);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "resources").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755U);
  }
  ::umask(oldMask);
}

TEST(AssetTable, RestoreOverwritesAndKeepsOthersAndStopsAtFirstError) {
  const FixtureTable table(kConsole);
  TempDir dir;
  fs::create_directories(dir.path / "resources/app");
  writeText(dir.path / "resources/app/index.html", "old and longer than the new one, to see the truncation");
  writeText(dir.path / "resources/app/other.txt", "mine");
  ASSERT_EQ(table->RestoreAssets(dir.path.string(), "resources"), "");
  EXPECT_EQ(readText(dir.path / "resources/app/index.html"), "<!doctype html><title>t</title>");
  EXPECT_EQ(readText(dir.path / "resources/app/other.txt"), "mine");

  // A file where a directory must go: the error names the step and the path.
  TempDir blocked;
  writeText(blocked.path / "resources", "a file");
  const std::string error = table->RestoreAssets(blocked.path.string(), "resources/app/index.html");
  EXPECT_EQ(error, "mkdir " + (blocked.path / "resources/app").string() + ": Not a directory");
  EXPECT_EQ(table->RestoreAsset(dir.path.string(), "resources/app"), "Asset resources/app not found");
}

std::pair<std::time_t, long> changeTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Independent MD5 vectors (RFC 1321 test suite), in Base64.
constexpr const char* kMd5Abc = "kAFQmDzST7DWlj99KOF/cg==";
constexpr const char* kMd5Empty = "1B2M2Y8AsgTpgAmY7PhCfg==";

TEST(ConsoleFiles, ChecksumFileBytes) {
  EXPECT_EQ(md5Base64("abc"), kMd5Abc);
  EXPECT_EQ(md5Base64(""), kMd5Empty);
  const FixtureTable table(kConsole);
  TempDir dir;
  const ConsoleFilesResult first = checkConsoleFiles(*table, dir.path.string());
  ASSERT_EQ(first.error, "");
  EXPECT_TRUE(first.restored);
  const std::string sumIndex = md5Base64("<!doctype html><title>t</title>");
  const std::string sumIcon = md5Base64(std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  // Keys ascending, HTML characters escaped as the channel's JSON writes them, one line feed.
  EXPECT_EQ(readText(dir.path / "resources/checksums.json"),
            std::string("{\"resources/app/assets/empty.css\":\"") + kMd5Empty +
                "\",\"resources/app/assets/js/a\\u0026b.js\":\"" + kMd5Abc +
                "\",\"resources/app/index.html\":\"" + sumIndex + "\",\"resources/icon.png\":\"" + sumIcon +
                "\"}\n");
}

TEST(ConsoleFiles, ChecksumFileMode) {
  const FixtureTable table(kConsole);
  TempDir dir;
  const mode_t oldMask = ::umask(0);
  ASSERT_EQ(checkConsoleFiles(*table, dir.path.string()).error, "");
  ::umask(oldMask);
  EXPECT_EQ(written(dir.path / "resources/checksums.json").mode, 0666U);
}

// Each case starts from a first start's result, changes something, and starts again.
TEST(ConsoleFiles, RestoreRules) {
  const FixtureTable build(kConsole);
  auto changed = kConsole;
  changed[0].second = "<!doctype html><title>new build</title>";
  const FixtureTable newBuild(changed);
  const FixtureTable missingFile({kConsole.begin(), kConsole.end() - 1});

  struct Case {
    const char* what;
    std::function<void(const fs::path& resources)> change;
    const AssetTable* next;
    bool restored;
    std::string error;  // a part of it
  };
  const auto rewriteSums = [](std::string from, std::string to) {
    return [from, to](const fs::path& r) {
      std::string text = readText(r / "checksums.json");
      text.replace(text.find(from), from.size(), to);
      writeText(r / "checksums.json", text);
    };
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path&) {}, &*build, false, ""},
      {"a console file deleted", [](const fs::path& r) { fs::remove(r / "app/index.html"); }, &*build, false,
       ""},
      {"a console file edited", [](const fs::path& r) { writeText(r / "app/index.html", "x"); }, &*build,
       false, ""},
      {"checksum file deleted", [](const fs::path& r) { fs::remove(r / "checksums.json"); }, &*build, true,
       ""},
      {"resources deleted", [](const fs::path& r) { fs::remove_all(r); }, &*build, true, ""},
      {"a new build", [](const fs::path&) {}, &*newBuild, true, ""},
      {"a build with one file less", [](const fs::path&) {}, &*missingFile, true, ""},
      {"a stored checksum differs", rewriteSums(kMd5Abc, kMd5Empty), &*build, true, ""},
      {"a stored key differs", rewriteSums("index.html", "index.htm"), &*build, true, ""},
      {"one key more", rewriteSums("{", "{\"resources/old.js\":\"x\","), &*build, true, ""},
      {"key order and spacing do not matter",
       [&build](const fs::path& r) {
         const Checksums sums = computeChecksums(*build).value;
         std::string text = "{ ";
         for (auto it = sums.rbegin(); it != sums.rend(); ++it) {
           text += (it == sums.rbegin() ? "" : " ,\n") + ("\"" + it->first + "\" : \"" + it->second + "\"");
         }
         writeText(r / "checksums.json", text + " }");
       },
       &*build, false, ""},
      {"not JSON", [](const fs::path& r) { writeText(r / "checksums.json", "{"); }, &*build, false,
       "checksum file"},
      {"an array", [](const fs::path& r) { writeText(r / "checksums.json", "[]"); }, &*build, false,
       "not a JSON object"},
      {"a number as a checksum", rewriteSums("\"" + std::string(kMd5Abc) + "\"", "1"), &*build, false,
       "is not a text"},
      {"checksum file unreadable",
       [](const fs::path& r) {
         fs::remove(r / "checksums.json");
         fs::create_directory(r / "checksums.json");
       },
       &*build, false, "checksums.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path resources = dir.path / "resources";
    ASSERT_TRUE(checkConsoleFiles(*build, dir.path.string()).restored);
    writeText(resources / "placed-by-hand.txt", "kept unless the whole directory is replaced");
    // A restore sets the fixed modification time again; the change time shows any write.
    const auto iconChanged = changeTime(resources / "icon.png");
    c.change(resources);

    const ConsoleFilesResult again = checkConsoleFiles(*c.next, dir.path.string());
    if (!c.error.empty()) {
      EXPECT_NE(again.error.find(c.error), std::string::npos) << again.error;
      EXPECT_FALSE(again.restored);
      continue;
    }
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again.restored, c.restored);
    EXPECT_EQ(fs::exists(resources / "placed-by-hand.txt"), !c.restored);
    if (c.restored) {
      EXPECT_EQ(readText(resources / "checksums.json"), encodeChecksums(computeChecksums(*c.next).value));
      EXPECT_EQ(readText(resources / "app/index.html"), c.next->Asset("resources/app/index.html").value);
    } else {
      EXPECT_EQ(changeTime(resources / "icon.png"), iconChanged);
    }
  }
}

TEST(ConsoleFiles, UnreadableEmbeddedFileEndsTheCheck) {
  const FixtureTable broken({{"resources/app/index.html", "x"}}, /*cutLastStream=*/true);
  TempDir dir;
  const ConsoleFilesResult r = checkConsoleFiles(*broken, dir.path.string());
  EXPECT_EQ(r.error,
            "Asset resources/app/index.html can't read by error: Read \"resources/app/index.html\": "
            "unexpected EOF");
  EXPECT_FALSE(fs::exists(dir.path / "resources"));
}

}  // namespace
}  // namespace korvane
