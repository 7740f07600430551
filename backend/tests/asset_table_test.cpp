/*
 * Tests the embedded asset table, and the console file check built on it, against small fixture
 * tables and real temporary directories. FixtureTable compresses pairs of path and content into
 * the sources of an AssetTable, and kConsole is the content that most tests share. The AssetTable
 * tests look up, list and restore through the table directly. The ConsoleFiles tests run
 * checkConsoleFiles on a directory, some of them a second time after changing the directory or the
 * table, and then tell from the checksum file and from marks left on disk whether a restore took
 * place.
 */
#include "host/asset_table.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <variant>

#include "common/paths.h"
#include "host/console_files.h"
#include "host/gzip.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps Windows from translating line ends, so comparisons see the exact bytes. A file
// that cannot be opened gives an empty text, the same as an empty file.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the content is written out
// before the caller goes on. The parent directory must exist; a failure is not reported here.
void writeText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A table made the way the generator makes one: each file gzip-compressed.
class FixtureTable {
 public:
  // Compresses everything first and takes pointers afterwards: the sources borrow from files_ and
  // streams_, and growing or resizing those strings later would leave the pointers dangling. With
  // cutLastStream the list must not be empty.
  explicit FixtureTable(std::vector<std::pair<std::string, std::string>> files, bool cutLastStream = false)
      : files_(std::move(files)) {
    for (const auto& [path, bytes] : files_) streams_.push_back(gzipCompress(bytes));
    // Cuts only the compressed bytes; the size given to the table below stays that of the full
    // content. Reading this asset then runs out of input, while the assets before it stay
    // readable.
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
  // Declared last and so destroyed first, before the storage its sources point into.
  std::unique_ptr<AssetTable> table_;
};

// The order matters: RestoreRules changes the first entry as the index page and leaves out the
// last as the icon. The other entries bring a name with "&", which the checksum file escapes, and
// an empty file. The explicit length 10 keeps the two zero bytes at the end of the icon, where a
// plain literal would stop.
const std::vector<std::pair<std::string, std::string>> kConsole = {
    {"resources/app/index.html", "<!doctype html><title>t</title>"},
    {"resources/app/assets/js/a&b.js", "abc"},
    {"resources/app/assets/empty.css", ""},
    {"resources/icon.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
};

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

// An asset path as the checksum file keys it: names joined with the platform's separator.
std::string key(const std::string& path) {
  std::string joined;
  for (const char c : path) joined += c == '/' ? std::string(kSeparator) : std::string(1, c);
  return joined;
}

// The same key inside a JSON text.
std::string jsonKey(const std::string& path) {
  std::string text;
  for (const char c : key(path)) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return text;
}

std::string md5(std::string_view bytes) {
  const Result<std::string> sum = md5Base64(bytes);
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the empty text lets the caller carry on.
  EXPECT_TRUE(sum.ok()) << sum.status().text();
  return sum.ok() ? sum.value() : std::string();
}

// A temporary directory per test, with a name outside ASCII: every path reaches the system as
// the platform's native text.
struct TempDir {
  TempDir() {
    path = fs::temp_directory_path() /
           (std::u8string(u8"korvane-资源-") + reinterpret_cast<const char8_t*>(std::to_string(std::random_device()()).c_str()));
    // Clears what an earlier run may have left under the same random number, so that the test
    // starts from an empty directory.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    // The overload with an error code does not throw on a failed removal, which inside a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string utf8() const { return utf8FromPath(path); }
  fs::path path;
};

using Names = std::vector<std::string>;
// The part of an AssetInfo result that differs from asset to asset; mode and time are the same for
// each and are checked in the loop.
struct Info {
  std::string name;
  int64_t size;
};
using Expected = std::variant<std::string, Names, Info>;

TEST(AssetTable, OperationsAndTheirErrors) {
  const FixtureTable table(kConsole);
  const FixtureTable broken({{"resources/x\"y.bin", "content"}}, /*cutLastStream=*/true);
  // The inner message shows the table's own name, with slashes and the quote escaped, while the
  // outer one repeats the name just as the caller wrote it, backslash included.
  const std::string cut = "Read \"resources/x\\\"y.bin\": unexpected EOF";
  struct Case {
    const char* op;
    const AssetTable* on;
    std::string name;
    // Must hold the alternative that belongs to op, or std::get throws. Failing rows give {},
    // which is an empty string and is not read.
    Expected value;
    std::string error;
  };
  // Both separators are accepted inside a name, but a leading, trailing or doubled slash is not
  // found. A directory is no Asset and a file is no AssetDir, and the errors of AssetDir begin
  // with "Asset", not with the name of the operation.
  const Case cases[] = {
      {"Asset", &*table, "resources/app/index.html", std::string("<!doctype html><title>t</title>"), ""},
      {"Asset", &*table, "resources\\app\\index.html", std::string("<!doctype html><title>t</title>"), ""},
      {"Asset", &*table, "resources/app/assets/empty.css", std::string(), ""},
      {"Asset", &*table, "resources/app", {}, "Asset resources/app: not found"},
      {"Asset", &*table, "resources\\nope", {}, "Asset resources\\nope: not found"},
      {"Asset", &*table, "/resources/icon.png", {}, "Asset /resources/icon.png: not found"},
      {"Asset", &*broken, "resources\\x\"y.bin", {}, "Asset resources\\x\"y.bin can't read by error: " + cut},
      {"AssetInfo", &*table, "resources\\icon.png", Info{"resources/icon.png", 10}, ""},
      {"AssetInfo", &*table, "resources/app", {}, "AssetInfo resources/app: not found"},
      {"AssetInfo",
       &*broken,
       "resources/x\"y.bin",
       {},
       "AssetInfo resources/x\"y.bin can't read by error: " + cut},
      {"AssetDir", &*table, "", Names{"resources"}, ""},
      {"AssetDir", &*table, "resources", Names{"app", "icon.png"}, ""},
      {"AssetDir", &*table, "resources\\app", Names{"assets", "index.html"}, ""},
      {"AssetDir", &*table, "resources/", {}, "Asset resources/: not found"},
      {"AssetDir", &*table, "resources//app", {}, "Asset resources//app: not found"},
      {"AssetDir", &*table, "resources/app/index.html", {}, "Asset resources/app/index.html: not found"},
      {"AssetDir", &*table, "runtime", {}, "Asset runtime: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + "(" + c.name + ")");
    const std::string op = c.op;
    if (op == "Asset") {
      const auto r = c.on->Asset(c.name);
      // A success has an empty status text, so this one comparison covers the good and the failing
      // rows; the value is read only after a success.
      EXPECT_EQ(r.status().text(), c.error);
      if (c.error.empty()) {
        EXPECT_EQ(r.value(), std::get<std::string>(c.value));
      }
    } else if (op == "AssetInfo") {
      const auto r = c.on->AssetInfo(c.name);
      EXPECT_EQ(r.status().text(), c.error);
      if (c.error.empty()) {
        EXPECT_EQ(r.value().name, std::get<Info>(c.value).name);
        EXPECT_EQ(r.value().size, std::get<Info>(c.value).size);
        EXPECT_EQ(r.value().mode, 0666U);
        EXPECT_EQ(r.value().modTime, 1610441667);
        EXPECT_FALSE(r.value().IsDir());
      }
    } else {
      const auto r = c.on->AssetDir(c.name);
      EXPECT_EQ(r.status().text(), c.error);
      if (c.error.empty()) {
        Names got = r.value();
        // Sorted so that the test does not depend on the order in which AssetDir gives the names.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, std::get<Names>(c.value));
      }
    }
  }
}

struct Written {
  std::string bytes;
  std::time_t mtime;
};

Written written(const fs::path& p) {
  std::error_code ec;
  const auto stamp = fs::last_write_time(p, ec);
  EXPECT_FALSE(ec) << p;
  // The file clock may count from another epoch than the system clock, so the stamp is converted
  // before it is cut to whole seconds and compared with a Unix time.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(stamp).time_since_epoch());
  return {readText(p), static_cast<std::time_t>(seconds.count())};
}

#ifndef _WIN32
// Mode bits and access time where the system has them.
std::pair<unsigned, std::time_t> modeAndAccessTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits, which st_mode also carries, and keeps the permission bits.
  return {st.st_mode & 07777, st.st_atim.tv_sec};
}
#endif

TEST(AssetTable, RestoreWritesFilesWithFixedModeAndTime) {
  const FixtureTable table(kConsole);
#ifndef _WIN32
  // The umask takes bits away from the mode of new files: under 022, a file created with 0666
  // would end up as 0644. With 0 the test sees the modes that the restore asks for.
  const mode_t oldMask = ::umask(0);
#endif
  struct Case {
    std::string name;
    std::vector<std::string> expectFiles;
  };
  // The name may be a file, a directory or empty; empty stands for the whole table.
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
    const Status restored = table->RestoreAssets(dir.utf8(), c.name);
    ASSERT_TRUE(restored.ok()) << restored.text();
    size_t files = 0;
    // Counts the regular files on disk, so that a file restored beyond the expected ones is
    // noticed too. Directories do not count.
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) files += e.is_regular_file() ? 1U : 0U;
    EXPECT_EQ(files, c.expectFiles.size());
    for (const std::string& f : c.expectFiles) {
#ifndef _WIN32
      // Before the read below, which moves the access time.
      EXPECT_EQ(modeAndAccessTime(dir.path / f), std::make_pair(0666U, std::time_t{1610441667}));
#endif
      const Written w = written(dir.path / f);
      EXPECT_EQ(w.bytes, table->Asset(f).value());
      EXPECT_EQ(w.mtime, 1610441667);
    }
#ifndef _WIN32
    EXPECT_EQ(modeAndAccessTime(dir.path / "resources").first, 0755U);
#endif
  }
#ifndef _WIN32
  ::umask(oldMask);
#endif
}

TEST(AssetTable, RestoreOverwritesAndKeepsOthersAndStopsAtFirstError) {
  const FixtureTable table(kConsole);
  TempDir dir;
  fs::create_directories(dir.path / "resources/app");
  writeText(dir.path / "resources/app/index.html", "old and longer than the new one, to see the truncation");
  writeText(dir.path / "resources/app/other.txt", "mine");
  // Restoring a directory writes over the files the table knows and leaves others in place.
  // Replacing the whole directory is what checkConsoleFiles does, as RestoreRules shows.
  ASSERT_TRUE(table->RestoreAssets(dir.utf8(), "resources").ok());
  EXPECT_EQ(readText(dir.path / "resources/app/index.html"), "<!doctype html><title>t</title>");
  EXPECT_EQ(readText(dir.path / "resources/app/other.txt"), "mine");

  // A file where a directory must go: the error names the step and the path.
  TempDir blocked;
  writeText(blocked.path / "resources", "a file");
  const Status error = table->RestoreAssets(blocked.utf8(), "resources/app/index.html");
#ifdef _WIN32
  // Only the step is compared here, without the system's own error text. The path named is the
  // directory to be made, not the file that blocks it.
  EXPECT_EQ(error.step(), "mkdir " + blocked.utf8() + "\\resources\\app");
#else
  EXPECT_EQ(error.text(), "mkdir " + blocked.utf8() + "/resources/app: Not a directory");
#endif
  // RestoreAsset takes a single file only, so a directory that RestoreAssets would accept is not
  // found.
  EXPECT_EQ(table->RestoreAsset(dir.utf8(), "resources/app").text(), "Asset resources/app: not found");
}

// When the file was last written to or had its times set: a restore changes it.
std::pair<std::time_t, long> changeTime(const fs::path& p) {
#ifdef _WIN32
  // Asks for the attributes only and shares reading and writing, so that looking at the file
  // neither changes it nor gets in the way of other open handles.
  const HANDLE file = ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << p;
  FILE_BASIC_INFO info{};
  EXPECT_TRUE(::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) << p;
  ::CloseHandle(file);
  // ChangeTime counts steps of 100 ns, 10000000 to the second: 25000000 gives 2 and a rest of
  // 5000000. The epoch is not the Unix one, which does no harm because the pairs are only compared
  // with each other.
  return {static_cast<std::time_t>(info.ChangeTime.QuadPart / 10000000), static_cast<long>(info.ChangeTime.QuadPart % 10000000)};
#else
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Unlike the modification time, st_ctim cannot be set by a program, so a rewrite followed by
  // setting the old time still shows.
  return {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
#endif
}

// Independent MD5 vectors (RFC 1321 test suite), in Base64.
constexpr const char* kMd5Abc = "kAFQmDzST7DWlj99KOF/cg==";
// RestoreRules also uses it as a well-formed checksum that is wrong for the file it is put on.
constexpr const char* kMd5Empty = "1B2M2Y8AsgTpgAmY7PhCfg==";

TEST(ConsoleFiles, ChecksumFileBytes) {
  EXPECT_EQ(md5("abc"), kMd5Abc);
  EXPECT_EQ(md5(""), kMd5Empty);
  EXPECT_EQ(md5("a"), "DMF1ucDxtqgxw5niaXcmYQ==");
  const FixtureTable table(kConsole);
  TempDir dir;
  const Result<bool> first = checkConsoleFiles(*table, dir.utf8());
  ASSERT_TRUE(first.ok()) << first.status().text();
  // An empty directory has no checksum file to compare with, so the first start restores and
  // reports true.
  EXPECT_TRUE(first.value());
  const std::string sumIndex = md5("<!doctype html><title>t</title>");
  const std::string sumIcon = md5(std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  // Keys ascending, joined with the platform's separator, HTML characters escaped; one line feed.
  EXPECT_EQ(readText(dir.path / "resources/checksums.json"),
            "{\"" + jsonKey("resources/app/assets/empty.css") + "\":\"" + kMd5Empty + "\",\"" +
                jsonKey("resources/app/assets/js/a") + "\\u0026b.js" + "\":\"" + kMd5Abc + "\",\"" +
                jsonKey("resources/app/index.html") + "\":\"" + sumIndex + "\",\"" + jsonKey("resources/icon.png") +
                "\":\"" + sumIcon + "\"}\n");
}

#ifndef _WIN32
TEST(ConsoleFiles, ChecksumFileMode) {
  const FixtureTable table(kConsole);
  TempDir dir;
  // Without this the umask of the shell running the tests would decide the result.
  const mode_t oldMask = ::umask(0);
  ASSERT_TRUE(checkConsoleFiles(*table, dir.utf8()).ok());
  ::umask(oldMask);
  EXPECT_EQ(modeAndAccessTime(dir.path / "resources/checksums.json").first, 0666U);
}
#endif

TEST(ConsoleFiles, ChecksumTextEscapes) {
  EXPECT_EQ(encodeChecksums({{"a<b>&\"\\\n\x01\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9", "x"}}),
            "{\"a\\u003cb\\u003e\\u0026\\\"\\\\\\n\\u0001\\u2028\\u2029\xc3\xa9\":\"x\"}\n");
  // No entries still give a complete JSON object with its line feed.
  EXPECT_EQ(encodeChecksums({}), "{}\n");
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
    // Runs between the two starts and gets the resources directory; next is the table the second
    // start uses.
    std::function<void(const fs::path& resources)> change;
    const AssetTable* next;
    bool restored;
    std::string error;  // a part of it
  };
  const auto rewriteSums = [](std::string from, std::string to) {
    // Captures copies, because the returned function runs long after the parameters of rewriteSums
    // are gone.
    return [from, to](const fs::path& r) {
      std::string text = readText(r / "checksums.json");
      // Replaces the first occurrence only, and from must be present: otherwise find gives npos
      // and replace throws. Replacing "{" puts a new entry in front of the first key.
      text.replace(text.find(from), from.size(), to);
      writeText(r / "checksums.json", text);
    };
  };
  // The check compares the stored checksums with those of the table and does not look at the
  // console files themselves. That is why a deleted or edited index page restores nothing, while a
  // missing checksum file or any difference in its keys or values restores everything. A checksum
  // file that cannot be read or has the wrong shape is an error, not a reason to restore.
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
         const Checksums sums = computeChecksums(*build).value();
         std::string text = "{ ";
         for (auto it = sums.rbegin(); it != sums.rend(); ++it) {
           std::string name;
           for (const char ch : it->first) name += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
           text += (it == sums.rbegin() ? "" : " ,\n") + ("\"" + name + "\" : \"" + it->second + "\"");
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
         // A directory under that name exists but cannot be read as a file. Permission bits would
         // not do, since root reads past them.
         fs::remove(r / "checksums.json");
         fs::create_directory(r / "checksums.json");
       },
       &*build, false, "checksums.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path resources = dir.path / "resources";
    const Result<bool> first = checkConsoleFiles(*build, dir.utf8());
    ASSERT_TRUE(first.ok() && first.value()) << first.status().text();
    writeText(resources / "placed-by-hand.txt", "kept unless the whole directory is replaced");
    // A restore sets the fixed modification time again; the change time shows any write.
    const auto iconChanged = changeTime(resources / "icon.png");
    c.change(resources);

    const Result<bool> again = checkConsoleFiles(*c.next, dir.utf8());
    if (!c.error.empty()) {
      // Looks for a part only, as the full text can hold the random directory name and wording of
      // the system or the parser.
      EXPECT_NE(again.status().text().find(c.error), std::string::npos) << again.status().text();
      continue;
    }
    ASSERT_TRUE(again.ok()) << again.status().text();
    EXPECT_EQ(again.value(), c.restored);
    // The file placed by hand is in no table, so it goes when the directory is replaced and stays
    // when nothing is restored.
    EXPECT_EQ(fs::exists(resources / "placed-by-hand.txt"), !c.restored);
    if (c.restored) {
      // After a restore both the checksums and the page must come from the second table, which
      // differs from the first in the row with the new build.
      EXPECT_EQ(readText(resources / "checksums.json"), encodeChecksums(computeChecksums(*c.next).value()));
      EXPECT_EQ(readText(resources / "app/index.html"), c.next->Asset("resources/app/index.html").value());
    } else {
      // Equal change times show that the icon was not even rewritten with the same content.
      EXPECT_EQ(changeTime(resources / "icon.png"), iconChanged);
    }
  }
}

TEST(ConsoleFiles, UnreadableEmbeddedFileEndsTheCheck) {
  const FixtureTable broken({{"resources/app/index.html", "x"}}, /*cutLastStream=*/true);
  TempDir dir;
  const Result<bool> r = checkConsoleFiles(*broken, dir.utf8());
  // The name as the walk built it, with the platform's separator.
  EXPECT_EQ(r.status().text(),
            "Asset " + key("resources/app/index.html") + " can't read by error: Read \"resources/app/index.html\": "
            "unexpected EOF");
  // The checksums are computed before anything is written, so a table that cannot be read leaves
  // the disk untouched.
  EXPECT_FALSE(fs::exists(dir.path / "resources"));
}

}  // namespace
}  // namespace korvane
