// The built shared library: it exports exactly the functions of the public
// header, each resolvable by name, and each answers a null handle without
// touching anything.
#include <gtest/gtest.h>

#ifdef FTPBRIDGE_SHARED_LIBRARY
#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <functional>
#include <map>
#include <cctype>
#include <set>
#include <string>

#include "ftpbridge.h"
#include "support/TempDir.h"

namespace {

// Replaces every run from open up to and including close (or the end) by
// filler.
std::string WithoutRuns(const std::string& text, const std::string& open, const std::string& close,
                        const std::string& filler) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t start = text.find(open, at);
    out.append(text, at, start == std::string::npos ? std::string::npos : start - at);
    if (start == std::string::npos) return out;
    std::size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) return out;
    out += filler;
    at = end + close.size();
  }
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The export names declared in the header: the name before the "(" of every
// FTPBRIDGE_API declaration, comments and preprocessor lines left out.
std::set<std::string> HeaderExports() {
  std::string text = ftptest::ReadFile(FTPBRIDGE_PUBLIC_HEADER);
  text = WithoutRuns(text, "/*", "*/", " ");
  text = WithoutRuns(text, "//", "\n", "\n");
  // Twice: a removed line takes the line end that the next "#" follows.
  for (int pass = 0; pass < 2; ++pass) text = WithoutRuns("\n" + text, "\n#", "\n", "\n\n");
  std::set<std::string> names;
  const std::string marker = "FTPBRIDGE_API";
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + marker.size())) {
    std::size_t paren = text.find('(', at);
    std::size_t semi = text.find(';', at);
    if (paren == std::string::npos || (semi != std::string::npos && semi < paren)) continue;
    std::size_t end = paren;
    while (end > at && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > at && IsNameChar(text[begin - 1])) --begin;
    if (begin < end) names.insert(text.substr(begin, end - begin));
  }
  return names;
}

// The symbols an ELF64 file defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& image) {
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  const char* base = image.data();
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64) {
    return names;
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
    std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (std::size_t s = 1; s < count; ++s) {
      int binding = ELF64_ST_BIND(symbols[s].st_info);
      if (symbols[s].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) {
        continue;
      }
      names.insert(base + strings.sh_offset + symbols[s].st_name);
    }
  }
  return names;
}

class SharedLibrary : public ::testing::Test {
 protected:
  // Never unloaded: the library's process-wide objects live until the
  // process ends, and unloading would strand them.
  void SetUp() override {
    Handle = dlopen(FTPBRIDGE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(Handle, nullptr) << dlerror();
  }
  // The export of that name, typed as the header declares it.
  template <typename Pointer>
  Pointer Find(const char* name) {
    return reinterpret_cast<Pointer>(dlsym(Handle, name));
  }
  void* Handle = nullptr;
};

TEST_F(SharedLibrary, ExportsExactlyTheHeadersFunctions) {
  std::set<std::string> declared = HeaderExports();
  ASSERT_GE(declared.size(), 20u);  // the header parse found the exports
  ASSERT_TRUE(declared.count("getCFtpClient"));
  for (const std::string& name : declared) {
    EXPECT_NE(dlsym(Handle, name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(DefinedDynamicSymbols(ftptest::ReadFile(FTPBRIDGE_SHARED_LIBRARY)), declared);
}

// A true/false export declared as plain bool would be defined returning one
// byte, leaving the rest of the return register to chance; FTPBRIDGE_BOOL
// makes the library's own definitions return a whole 32-bit 0 or 1.
TEST(PublicHeader, EveryTrueFalseExportIsDeclaredWithTheWholeRegisterType) {
  std::string text = WithoutRuns(ftptest::ReadFile(FTPBRIDGE_PUBLIC_HEADER), "/*", "*/", " ");
  for (const char* plain : {"FTPBRIDGE_API bool", "FTPBRIDGE_API _Bool"}) {
    EXPECT_EQ(text.find(plain), std::string::npos) << plain;
  }
  EXPECT_NE(text.find("FTPBRIDGE_API FTPBRIDGE_BOOL Noop("), std::string::npos);
}

// decltype only: the test binary's own copy of the export is never used.
#define FIND(name) Find<decltype(&::name)>(#name)

// Every export but the three without a handle: a null handle, one never
// given out, and one already released (twice) give false or -1, leave their
// out-arguments alone and write no "ftp_err".
TEST_F(SharedLibrary, NullUnknownAndReleasedHandlesTouchNothing) {
  ftptest::TempDir cwd(true);
  ftpbridge_handle released = FIND(getCFtpClient)();
  ASSERT_NE(released, nullptr);
  FIND(releaseCFtpClient)(released);
  FIND(releaseCFtpClient)(released);
  // A new session never takes a released handle.
  ftpbridge_handle live = FIND(getCFtpClient)();
  EXPECT_NE(live, released);
  const ftpbridge_handle never_given = reinterpret_cast<ftpbridge_handle>(~std::uintptr_t{0});
  for (ftpbridge_handle handle : {ftpbridge_handle{nullptr}, never_given, released}) {
    SCOPED_TRACE(handle == nullptr ? "null" : handle == released ? "released" : "never given");
    std::int32_t i32 = 77, j32 = 78;
    std::int64_t i64 = 79, j64 = 80;
    FileListEntry rows[2];
    std::memset(rows, 0x5a, sizeof rows);
    FileListEntry pristine[2];
    std::memcpy(pristine, rows, sizeof rows);
    FileListEntryEx full_rows[1];
    std::memset(full_rows, 0x5a, sizeof full_rows);

    const std::map<std::string, std::function<std::int64_t()>> calls = {
        {"login", [&] { return FIND(login)(handle, "127.0.0.1", 21, "u", "p"); }},
        {"ftpbridge_login",
         [&] { return FIND(ftpbridge_login)(handle, "127.0.0.1", 21, "u", "p"); }},
        {"loginEx",
         [&] {
           return FIND(loginEx)(handle, "127.0.0.1", 21, "u", "p", "a", "127.0.0.1", 21, "fu", "fp",
                                1);
         }},
        {"IsConnected", [&] { return FIND(IsConnected)(handle); }},
        {"Logout", [&] { return FIND(Logout)(handle); }},
        {"Noop", [&] { return FIND(Noop)(handle); }},
        {"Abort", [&] { return FIND(Abort)(handle); }},
        {"ChangeWorkingDirectory", [&] { return FIND(ChangeWorkingDirectory)(handle, "/"); }},
        {"ChangeToParentDirectory", [&] { return FIND(ChangeToParentDirectory)(handle); }},
        {"MakeDirectory", [&] { return FIND(MakeDirectory)(handle, "d"); }},
        {"RemoveDir", [&] { return FIND(RemoveDir)(handle, "d"); }},
        {"Delete", [&] { return FIND(Delete)(handle, "f"); }},
        {"Rename", [&] { return FIND(Rename)(handle, "a", "b"); }},
        {"DownloadFile", [&] { return FIND(DownloadFile)(handle, "r", "l", &i32); }},
        {"UploadFile", [&] { return FIND(UploadFile)(handle, "l", "r", &i32); }},
        {"getBytes", [&] { return FIND(getBytes)(handle, &i32, &j32, 1) + 1; }},
        {"getBytes64", [&] { return FIND(getBytes64)(handle, &i64, &j64, 1) + 1; }},
        {"stopChannel", [&] { return FIND(stopChannel)(handle, 1) + 1; }},
        {"SetBufferSize", [&] { return FIND(SetBufferSize)(handle, 4096); }},
        {"getFtpFileList", [&] { return FIND(getFtpFileList)(handle, "/", rows) + 1; }},
        {"getFtpFileListN", [&] { return FIND(getFtpFileListN)(handle, "/", rows, 2) + 1; }},
        {"SetTlsMode", [&] { return FIND(SetTlsMode)(handle, 1); }},
        {"SetTlsCaFile", [&] { return FIND(SetTlsCaFile)(handle, "ca.pem"); }},
        {"SetTlsPin", [&] { return FIND(SetTlsPin)(handle, ""); }},
        {"SetTlsVerify", [&] { return FIND(SetTlsVerify)(handle, 0); }},
        {"getFtpFileListEx", [&] { return FIND(getFtpFileListEx)(handle, "/", full_rows, 1) + 1; }},
        {"getFileInfo", [&] { return FIND(getFileInfo)(handle, "/", full_rows); }},
        {"getLastReply",
         [&] { return FIND(getLastReply)(handle, reinterpret_cast<char*>(rows), 2) + 1; }},
        {"getLastError",
         [&] { return FIND(getLastError)(handle, reinterpret_cast<char*>(rows), 2) + 1; }},
        {"getLastErrorKind", [&] { return FIND(getLastErrorKind)(handle) + 1; }},
        {"getLastReplyCode", [&] { return FIND(getLastReplyCode)(handle) + 1; }},
        {"getHomeDirectory",
         [&] { return FIND(getHomeDirectory)(handle, reinterpret_cast<char*>(rows), 2) + 1; }},
        {"SetTraceCallback", [&] { return FIND(SetTraceCallback)(handle, nullptr, nullptr); }},
        {"SetTimeout", [&] { return FIND(SetTimeout)(handle, 5); }},
        {"SetResume", [&] { return FIND(SetResume)(handle, 0); }},
        {"SetMaxConnections", [&] { return FIND(SetMaxConnections)(handle, 2); }},
        {"waitChannel", [&] { return FIND(waitChannel)(handle, 1, -1) + 1; }},
        {"waitAnyChannel", [&] { return FIND(waitAnyChannel)(handle, -1) + 1; }},
        {"getFileHash",
         [&] {
           return FIND(getFileHash)(handle, "f", "MD5", reinterpret_cast<char*>(rows), 2) + 1;
         }},
        {"SetFileTime", [&] { return FIND(SetFileTime)(handle, "f", 0); }},
        {"ftpbridge_SetFileTime", [&] { return FIND(ftpbridge_SetFileTime)(handle, "f", 0); }},
        {"SetVerify", [&] { return FIND(SetVerify)(handle, 1); }},
    };

    // The table covers the header: an export added there needs a case here.
    std::set<std::string> expected = HeaderExports();
    for (const char* without_handle :
         {"getCFtpClient", "releaseCFtpClient", "test", "getLibraryVersion"}) {
      expected.erase(without_handle);
    }
    std::set<std::string> covered;
    for (const auto& [name, call] : calls) covered.insert(name);
    EXPECT_EQ(covered, expected);

    for (const auto& [name, call] : calls) {
      // A bool export gives 0; the -1 exports are shifted to 0 above.
      EXPECT_EQ(call(), 0) << name;
    }
    EXPECT_EQ(i32, 77);
    EXPECT_EQ(j32, 78);
    EXPECT_EQ(i64, 79);
    EXPECT_EQ(j64, 80);
    EXPECT_EQ(std::memcmp(rows, pristine, sizeof rows), 0);
    for (std::size_t i = 0; i < sizeof full_rows; ++i) {
      ASSERT_EQ(reinterpret_cast<const unsigned char*>(full_rows)[i], 0x5a) << i;
    }
    FIND(releaseCFtpClient)(handle);
  }
  // The live session was not touched by any of it.
  EXPECT_FALSE(FIND(IsConnected)(live));
  EXPECT_TRUE(FIND(SetBufferSize)(live, 4096));
  FIND(releaseCFtpClient)(live);
  FIND(releaseCFtpClient)(nullptr);
  EXPECT_FALSE(std::filesystem::exists("ftp_err"));
}

TEST_F(SharedLibrary, MadeSessionIsUnconnected) {
  auto make = FIND(getCFtpClient);
  auto release = FIND(releaseCFtpClient);
  ftpbridge_handle session = make();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(FIND(IsConnected)(session));
  EXPECT_FALSE(FIND(Logout)(session));
  release(session);
}

}  // namespace
#endif
