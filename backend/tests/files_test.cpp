// The byte-exact file forms that config.json, the channel token and the log rely on, on Linux and
// (cross-built, under Wine) on Windows.
#include "platform/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#endif

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/paths.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test under the system's temporary folder, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("korvane-files-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return utf8FromPath(dir_) + "/" + name; }

  fs::path dir_;
};

TEST_F(FilesTest, ConfigSavesReplaceTheFileAndKeepItsBytes) {
  struct Case {
    const char* what;
    const char* folder;
    std::vector<std::string> saves;  // in order; the file must hold the last one
  };
  const Case cases[] = {
      // A rename onto an existing file fails on Windows: every save after the first did.
      {"second and third save over an existing file", "conf", {R"({"a":1})", R"({"a":2})", R"({"b":[]})"}},
      // Text mode wrote \n as \r\n and stopped reading at 0x1A.
      {"line ends and 0x1A stay bytes",
       "conf",
       {"{\"n\":\"a\nb\r\nc\x1a"
        "d\"}\n\x1a\xff"}},
      {"an empty document", "conf", {"x", ""}},
      {"a folder outside ASCII (a user named 配置)", "配置-conf", {"{\"名\":\"值\"}", "{}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = path(c.folder);
    ASSERT_TRUE(platform::makeDirectories(folder + "/deeper", 0766).ok());
    const std::string file = folder + "/deeper/config.json";
    for (const std::string& content : c.saves)
      EXPECT_EQ(platform::replaceFileAtomically(file, content, 0666).text(), "");
    const Result<std::string> text = platform::readWholeFile(file);
    EXPECT_EQ(text.status().text(), "");
    EXPECT_EQ(text.ok() ? text.value() : "", c.saves.back());
    EXPECT_EQ(fs::file_size(pathFromUtf8(file)), c.saves.back().size()) << "bytes on the disk";
    EXPECT_FALSE(fs::exists(pathFromUtf8(file + ".tmp")));
    EXPECT_EQ(platform::pathStatus(file).text(), "");
  }
}

TEST_F(FilesTest, FailuresNameTheOperationAndThePath) {
  const std::string missing = path("missing/config.json");
  const std::string readError = platform::readWholeFile(missing).status().text();
  EXPECT_TRUE(readError.starts_with("open " + missing + ": ")) << readError;
  EXPECT_NE(platform::pathStatus(missing).text(), "");
  EXPECT_NE(platform::removeFile(missing).text(), "");
  EXPECT_NE(platform::replaceFileAtomically(missing, "{}", 0666).text(), "") << "no folder: the save fails";
  EXPECT_FALSE(fs::exists(pathFromUtf8(missing)));
}

TEST_F(FilesTest, TheLogAppendsBytesAcrossOpensAndNeverTruncates) {
  const std::string file = path("20210112.log");
  const std::string first = "system:2021/01/12 07:05:09 程序已经启动\n";
  const std::string second = std::string("udp: 2021/01/12 07:05:10 [7E E7 \x1a]\n");
  for (const std::string& line : {first, second}) {
    const Result<int> opened = platform::openLogFile(file);
    ASSERT_TRUE(opened.ok()) << opened.status().text();
    const int handle = opened.value();
    platform::writeAll(handle, line);
    platform::closeLogFile(handle);
  }
  const Result<std::string> text = platform::readWholeFile(file);
  EXPECT_EQ(text.status().text(), "");
  EXPECT_EQ(text.ok() ? text.value() : "", first + second);
}

TEST_F(FilesTest, TheUserOnlyFileIsRewrittenWhole) {
  const std::string file = path("channel.token");
  EXPECT_EQ(platform::writeUserOnlyFile(file, "0123456789abcdef0123456789abcdef").text(), "");
  EXPECT_EQ(platform::writeUserOnlyFile(file, "fedcba9876543210").text(), "");
  const Result<std::string> text = platform::readWholeFile(file);
  EXPECT_EQ(text.status().text(), "");
  EXPECT_EQ(text.ok() ? text.value() : "", "fedcba9876543210");
#ifdef _WIN32
  // The list as stored: protected (nothing inherited) with one entry, full access for this user.
  // Wine keeps no access lists (it shows one made from the Unix mode bits): real Windows only.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "under Wine the access list is neither stored nor enforced";
  }
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(pathFromUtf8(file).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &acl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl->AceCount, 1);
  ACCESS_ALLOWED_ACE* ace = nullptr;
  ASSERT_TRUE(::GetAce(acl, 0, reinterpret_cast<void**>(&ace)));
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user, size, &size));
  ::CloseHandle(token);
  EXPECT_TRUE(::EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &ace->SidStart));
  ::LocalFree(descriptor);
#else
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

}  // namespace
}  // namespace korvane
