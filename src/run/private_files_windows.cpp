// The private files on Windows (see private_files.h). A password file is
// judged by the access list of its open handle. The state folder lies in the
// account's local application data, and each file in it is encrypted for the
// account with DPAPI: another account can neither read nor forge it, and a
// file that does not decrypt is no kept state. A file is written whole under
// a name of its own and moved over the old one; a lock file keeps two scans
// from interleaving a read, a check and a write.
#include "run/private_files.h"

// clang-format off: windows.h comes first.
#include <windows.h>
// clang-format on
#include <aclapi.h>
#include <io.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "run/access_list.h"
#include "text/small_file.h"

namespace quelbar {

namespace {

// A kept file is a short text, encrypted: more than this is none of ours.
constexpr DWORD kMostProtectedBytes = 65536 + 1024;
// Another scan holds the lock only for a read and a write: a short wait.
constexpr int kLockAttempts = 100;
constexpr DWORD kLockPauseMs = 2;
// A reader of the old file may hold it for a moment while it is replaced.
constexpr int kMoveAttempts = 50;
constexpr char kLockName[] = ".lock";

std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  std::string said = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!said.empty() && (said.back() == '\r' || said.back() == '\n' || said.back() == '.' || said.back() == ' ')) {
    said.pop_back();
  }
  return said.empty() ? "Windows error " + std::to_string(error) : said;
}

HANDLE AsHandle(void* handle) { return handle != nullptr ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE; }

void CloseHeld(void*& handle) {
  if (handle != nullptr) ::CloseHandle(static_cast<HANDLE>(handle));
  handle = nullptr;
}

// Closes a handle when it goes.
struct OwnedHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit OwnedHandle(HANDLE opened) : handle(opened) {}
  ~OwnedHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

// Memory Windows handed out with LocalAlloc, wiped first where it held plain text.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  bool plain = false;
  ~LocalBlob() {
    if (blob.pbData == nullptr) return;
    if (plain) ::SecureZeroMemory(blob.pbData, blob.cbData);
    ::LocalFree(blob.pbData);
  }
};

// The SID of the account the probe runs as, as text ("S-1-5-18" for
// LocalSystem); empty when it cannot be told.
std::string AccountSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string text;
  char* sid = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return text;
}

// Makes the folder for the account, SYSTEM and the Administrators alone (its
// files inherit that); with the default rights where no such list can be made.
bool MakeFolder(const std::string& path) {
  const std::string sid = AccountSid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!sid.empty()) {
    const std::string list = "D:P(A;OICI;FA;;;" + sid + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    ::ConvertStringSecurityDescriptorToSecurityDescriptorA(list.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const bool made = ::CreateDirectoryA(path.c_str(), descriptor != nullptr ? &attributes : nullptr) != 0;
  const DWORD error = ::GetLastError();
  if (descriptor != nullptr) ::LocalFree(descriptor);
  ::SetLastError(error);  // the caller names why the folder was not made
  return made;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The whole of an open file, at most `limit` bytes; false with the reason.
bool ReadWhole(HANDLE file, DWORD limit, std::string& bytes, std::string& problem, const std::string& shown) {
  char buffer[4096];
  while (bytes.size() < limit) {
    DWORD count = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
      problem = "cannot read " + shown + ": " + SystemText(::GetLastError());
      return false;
    }
    if (count == 0) return true;
    bytes.append(buffer, count);
  }
  problem = shown + " is larger than a kept file can be";
  return false;
}

enum class Opened { Read, Missing, Refused };

// The bytes of the kept file at `full`, as they lie on disk (encrypted).
Opened ReadKeptBytes(const std::string& full, const std::string& shown, std::string& bytes, std::string& problem) {
  // Not through a link: a file of our own is never one.
  OwnedHandle file(::CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Opened::Missing;
    problem = "cannot open " + shown + ": " + SystemText(error);
    return Opened::Refused;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.handle, &information) || ::GetFileType(file.handle) != FILE_TYPE_DISK) {
    problem = shown + " is no regular file (a pipe or a device)";
    return Opened::Refused;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    problem = shown + " is a folder, not a file";
    return Opened::Refused;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    problem = shown + " is a symbolic link";
    return Opened::Refused;
  }
  return ReadWhole(file.handle, kMostProtectedBytes, bytes, problem, shown) ? Opened::Read : Opened::Refused;
}

// The plain text of DPAPI-protected bytes; nothing when this account cannot
// decrypt them (another account's, or altered).
std::optional<Secret> Unprotect(const std::string& bytes) {
  DATA_BLOB sealed{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  LocalBlob plain;
  plain.plain = true;
  if (!::CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob)) {
    return std::nullopt;
  }
  return Secret(std::string_view(reinterpret_cast<const char*>(plain.blob.pbData), plain.blob.cbData));
}

std::string NotDecrypted(const std::string& shown) {
  return shown + " cannot be decrypted by this account (kept by another account, or altered)";
}

// The first line of a secret, as ReadPrivateFile gives it.
std::string FirstLineText(const Secret& content) { return std::string(FirstLine(content.Reveal())); }

// The holder of an access entry, sorted out against the file's owner.
AccessEntry::Holder HolderOf(PSID sid, PSID owner) {
  if (owner != nullptr && ::EqualSid(sid, owner)) return AccessEntry::Holder::Owner;
  if (::IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) return AccessEntry::Holder::Owner;
  if (::IsWellKnownSid(sid, WinLocalSystemSid)) return AccessEntry::Holder::System;
  if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return AccessEntry::Holder::Administrators;
  return AccessEntry::Holder::Other;
}

// An account as a person reads it ("Everyone", "BUILTIN\Users"), or its SID.
std::string AccountName(PSID sid) {
  char name[256];
  char domain[256];
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use{};
  if (::LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    return domain[0] != '\0' ? std::string(domain) + "\\" + name : std::string(name);
  }
  char* text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return "an unknown account";
  std::string shown = text;
  ::LocalFree(text);
  return shown;
}

// The entries of the list; a NULL DACL gives nothing.
std::optional<std::vector<AccessEntry>> EntriesOf(PACL list, PSID owner) {
  if (list == nullptr) return std::nullopt;
  std::vector<AccessEntry> entries;
  for (DWORD index = 0; index < list->AceCount; ++index) {
    void* ace = nullptr;
    if (!::GetAce(list, index, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.type = header->AceType;
    entry.flags = header->AceFlags;
    // Allowed and denied entries keep the mask and the SID in the same places.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    entry.mask = allowed->Mask;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE ||
        header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      entry.holder = HolderOf(sid, owner);
      // Named only where it is refused: a name may take a lookup in the domain.
      if (entry.holder == AccessEntry::Holder::Other && GrantsRead(entry)) entry.name = AccountName(sid);
    } else {
      entry.name = "an entry of another kind";  // object entries: judged as granted to others
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

// Windows has no core dumps of the POSIX kind; Windows Error Reporting's
// dumps follow the system's settings.
void KeepSecretsOutOfDumps() {}

std::string OpenToOthers(int descriptor, const struct stat&, const std::string& path, bool) {
  const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  const DWORD error = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &list, nullptr, &security);
  if (error != ERROR_SUCCESS) return "cannot read the access rights of " + path + ": " + SystemText(error);
  const std::string why = ReadableByOthers(EntriesOf(list, owner), path);
  ::LocalFree(security);
  return why;
}

std::string DefaultStateFolder() {
  PWSTR wide = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide)) && wide != nullptr) {
    // In the code page the program's paths are in; a name it cannot hold gives no folder.
    BOOL lossy = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lossy);
    if (size > 1 && !lossy) {
      std::string local(static_cast<std::size_t>(size), '\0');
      ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, &local[0], size, nullptr, &lossy);
      local.resize(static_cast<std::size_t>(size - 1));
      if (!lossy) folder = local + "\\Quelbar";
    }
  }
  ::CoTaskMemFree(wide);
  return folder;
}

PrivateFolder::~PrivateFolder() { Close(); }

void PrivateFolder::Close() {
  Unlock();
  CloseHeld(folder_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : folder_(other.folder_), lock_(other.lock_), path_(std::move(other.path_)) {
  other.folder_ = nullptr;
  other.lock_ = nullptr;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    Close();
    folder_ = other.folder_;
    lock_ = other.lock_;
    path_ = std::move(other.path_);
    other.folder_ = nullptr;
    other.lock_ = nullptr;
  }
  return *this;
}

bool PrivateFolder::Open(const std::string& path, std::string& problem) {
  Close();
  path_ = path;
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The parents with the rights they inherit; the folder itself for the account.
    for (std::size_t at = 1; at < path.size(); ++at) {
      if (IsSeparator(path[at]) && path[at - 1] != ':' && !IsSeparator(path[at - 1])) {
        ::CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
      }
    }
    if (!MakeFolder(path) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      problem = "cannot make the state folder " + path + ": " + SystemText(::GetLastError());
      return false;
    }
  }
  // Shared for reading and writing but not for deleting: while a scan holds
  // it, the folder is neither moved nor removed.
  const HANDLE folder = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    problem = "cannot use the state folder " + path + ": " + SystemText(::GetLastError());
    return false;
  }
  folder_ = folder;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(folder, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    problem = "the state folder " + path + " is no folder";
    CloseHeld(folder_);
    return false;
  }
  return true;
}

// No shared root on Windows: every account has its own application data.
bool PrivateFolder::OpenShared(const std::string& root, unsigned, unsigned user, std::string& problem) {
  return Open(root + "\\" + std::to_string(user), problem);
}

std::string PrivateFolder::Shown(const std::string& name) const { return path_ + "\\" + name; }

std::optional<Secret> PrivateFolder::Read(const std::string& name, std::string& problem) const {
  problem.clear();
  if (folder_ == nullptr) return std::nullopt;
  std::string bytes;
  if (ReadKeptBytes(Shown(name), Shown(name), bytes, problem) != Opened::Read) return std::nullopt;
  std::optional<Secret> content = Unprotect(bytes);
  if (!content) problem = NotDecrypted(Shown(name));
  return content;
}

bool PrivateFolder::Write(const std::string& name, std::string_view content, std::string& problem) const {
  if (folder_ == nullptr) {
    problem = "the state folder is not open";
    return false;
  }
  DATA_BLOB plain{static_cast<DWORD>(content.size()), reinterpret_cast<BYTE*>(const_cast<char*>(content.data()))};
  LocalBlob sealed;
  if (!::CryptProtectData(&plain, L"Quelbar", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob)) {
    problem = "cannot encrypt " + Shown(name) + " for this account: " + SystemText(::GetLastError());
    return false;
  }
  // A name of this process's own: two scans at once never write one file.
  static unsigned counter = 0;
  const std::string fresh =
      Shown(name + "." + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter) + ".new");
  bool written = false;
  {
    OwnedHandle file(::CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      problem = "cannot write " + fresh + ": " + SystemText(::GetLastError());
      return false;
    }
    DWORD done = 0;
    written = ::WriteFile(file.handle, sealed.blob.pbData, sealed.blob.cbData, &done, nullptr) &&
              done == sealed.blob.cbData;
    if (!written) problem = "cannot write " + fresh + ": " + SystemText(::GetLastError());
  }
  if (written) {
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
      if (::MoveFileExA(fresh.c_str(), Shown(name).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      const DWORD error = ::GetLastError();
      problem = "cannot write " + Shown(name) + ": " + SystemText(error);
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
      ::Sleep(kLockPauseMs);
    }
  }
  ::DeleteFileA(fresh.c_str());
  return false;
}

void PrivateFolder::Remove(const std::string& name) const {
  if (folder_ != nullptr) ::DeleteFileA(Shown(name).c_str());
}

bool PrivateFolder::Lock() const {
  if (folder_ == nullptr) return false;
  if (lock_ == nullptr) {
    const HANDLE file = ::CreateFileA(Shown(kLockName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    lock_ = file;
  }
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    OVERLAPPED at{};
    if (::LockFileEx(AsHandle(lock_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) break;
    ::Sleep(kLockPauseMs);
  }
  CloseHeld(lock_);
  return false;
}

void PrivateFolder::Unlock() const {
  if (lock_ == nullptr) return;
  OVERLAPPED at{};
  ::UnlockFileEx(AsHandle(lock_), 0, 1, 0, &at);
  CloseHeld(lock_);
}

std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& problem) {
  std::string bytes;
  const Opened opened = ReadKeptBytes(path, path, bytes, problem);
  if (opened == Opened::Missing) {
    problem = "cannot open " + path + ": " + std::strerror(ENOENT);
    return std::nullopt;
  }
  if (opened != Opened::Read) return std::nullopt;
  const std::optional<Secret> content = Unprotect(bytes);
  return content ? FirstLineText(*content) : std::string();
}

}  // namespace quelbar
