// Files only the probe's user may read, and the Web API session kept in
// them: links, pipes, folders and other owners in a file's place, folders
// open to others, hostile session files, and two scans of one sensor at once.
#include "run/private_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/temp_dir.h"
#include "plc/network/https_connection.h"
#include "run/session_store.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using quelbar::KeptSession;
using quelbar::PrivateFolder;
using quelbar::Secret;
using quelbar::SessionSaved;
using quelbar::SessionStore;
using quelbar::net::TrustSettings;
using testing_support::TempDir;

namespace {

// Another user's id: the tests run as root in CI and can hand a file to it.
constexpr uid_t kOtherUser = 65534;

// Counts the entries whose name does not begin with a dot, which leaves out "." and "..", and
// hidden files too. A folder that cannot be opened counts as 0.
int Names(const std::string& folder) {
  int count = 0;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
    ::closedir(listing);
  }
  return count;
}

// Uses lstat, so a link is judged itself and not by its target. A failed call leaves the zeroed
// status, so the result is 0, which matches neither 0600 nor 0700. The mask drops the file type
// but keeps the setuid, setgid and sticky bits, so a stray one fails a comparison too.
mode_t Mode(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Builds one pin per given byte, with that byte first and the rest zero, in the order given.
// Pinned({1, 2}) and Pinned({2, 1}) thus hold the same two pins in different order, which the path
// test relies on.
TrustSettings Pinned(std::initializer_list<std::uint8_t> firstBytes) {
  TrustSettings trust;
  for (const std::uint8_t first : firstBytes) {
    quelbar::net::Sha256 pin{};
    pin[0] = first;
    trust.pins.push_back(pin);
  }
  return trust;
}

}  // namespace

// The cases share one folder and run in table order: "link" points to the file the "private" case
// has already made with mode 0600. Its target would be accepted, so the refusal can only come from
// the link itself.
TEST(PrivateFiles, ASecretIsReadOnlyFromAPlainFileOfTheOwnerAlone) {
  TempDir dir;
  const struct {
    const char* name;
    // Gets the full path of the case's file, while dir.Write takes the bare name; both mean the
    // same file. The chmod afterwards sets the exact mode, whatever the umask made of the new
    // file.
    std::function<void(const std::string&)> make;
    const char* line;     // the first line read, or nullptr when refused
    const char* problem;  // a part of the refusal
  } kCases[] = {
      {"private", [&](const std::string& p) { dir.Write("private", "S3cret PW\r\nsecond line"); ::chmod(p.c_str(), 0600); },
       "S3cret PW", ""},
      {"group", [&](const std::string& p) { dir.Write("group", "pw\n"); ::chmod(p.c_str(), 0640); }, nullptr,
       "can be read or written by others (chmod 600 "},
      {"written", [&](const std::string& p) { dir.Write("written", "pw\n"); ::chmod(p.c_str(), 0620); }, nullptr,
       "can be read or written by others"},
      {"link", [&](const std::string& p) { ::symlink(dir.File("private").c_str(), p.c_str()); }, nullptr,
       "is a symbolic link"},
      // Opened without waiting: a pipe with no writer fails at once.
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, nullptr, "is no regular file"},
      {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, nullptr, "is a folder"},
      {"missing", [](const std::string&) {}, nullptr, "cannot open"},
  };
  for (const auto& test : kCases) {
    const std::string path = dir.File(test.name);
    test.make(path);
    std::string problem;
    // Only the first line is the secret, without its line end: "S3cret PW\r\nsecond line" gives
    // "S3cret PW". The blank inside the line stays, and the carriage return goes along with the
    // newline.
    const std::optional<Secret> read = quelbar::ReadPrivateSecret(path, problem);
    if (test.line != nullptr) {
      ASSERT_TRUE(read.has_value()) << test.name << ": " << problem;
      EXPECT_EQ(read->Reveal(), test.line) << test.name;
    } else {
      EXPECT_FALSE(read.has_value()) << test.name;
      // Only a part of the text is compared, so the system's own reason after "cannot open" may
      // differ between machines.
      EXPECT_NE(problem.find(test.problem), std::string::npos) << test.name << ": " << problem;
      EXPECT_NE(problem.find(path), std::string::npos) << "the refusal names the file: " << problem;
    }
  }
}

// Root could read such a file in spite of its mode, so the refusal has to come from comparing the
// owner and not from a failed open.
TEST(PrivateFiles, AFileOrFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root (CI runs as root)";
  TempDir dir;
  dir.Write("theirs", "pw\n");
  // The mode is made private before the file is handed over, so the owner is the only thing left
  // to refuse. Otherwise the mode check could answer first and hide a missing owner check.
  ASSERT_EQ(::chmod(dir.File("theirs").c_str(), 0600), 0);
  ASSERT_EQ(::chown(dir.File("theirs").c_str(), kOtherUser, kOtherUser), 0);
  std::string problem;
  EXPECT_FALSE(quelbar::ReadPrivateSecret(dir.File("theirs"), problem).has_value());
  EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;

  // The same for a folder: 0700 is the mode that Open accepts from its own user, so here too only
  // the owner is wrong.
  ASSERT_EQ(::mkdir(dir.File("state").c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.File("state").c_str(), kOtherUser, kOtherUser), 0);
  PrivateFolder folder;
  EXPECT_FALSE(folder.Open(dir.File("state"), problem));
  EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
}

// Covers both ways to a usable folder, one that Open makes with its missing parents and one that
// is there already with mode 0700. A folder that is open to others is refused with the chmod to
// run; Open does not tighten it by itself.
TEST(PrivateFiles, TheStateFolderIsMadeForTheOwnerOrRefusedWhenOpen) {
  TempDir dir;
  const struct {
    const char* name;
    // The modes given to mkdir here pass through the umask. With 022, 0770 becomes 0750, which the
    // group can still read, so the case keeps its meaning.
    std::function<void(const std::string&)> make;
    const char* problem;  // empty: the folder is used
  } kCases[] = {
      {"made/deep/state", [](const std::string&) {}, ""},
      {"own", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, ""},
      {"world", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, "can be read or written by others (chmod 700 "},
      {"group", [](const std::string& p) { ::mkdir(p.c_str(), 0770); }, "can be read or written by others"},
      {"file", [&](const std::string&) { dir.Write("file", ""); }, "is no folder"},
  };
  for (const auto& test : kCases) {
    const std::string path = dir.File(test.name);
    test.make(path);
    PrivateFolder folder;
    std::string problem;
    const bool opened = folder.Open(path, problem);
    // An empty problem in the table marks a case that must succeed. The search after this line
    // finds an empty text in any string, so it checks the wording of refusals only.
    EXPECT_EQ(opened, *test.problem == '\0') << test.name << ": " << problem;
    EXPECT_NE(problem.find(test.problem), std::string::npos) << test.name << ": " << problem;
    if (opened) {
      // Matters most for "made/deep/state", where the mode is the one Open chose for the new
      // folder.
      EXPECT_EQ(Mode(path), 0700u) << test.name;
    }
  }
}

// Daemons give their checks root's home, /nonexistent or none: those take
// the shared folder, a sub-folder per uid.
TEST(PrivateFiles, TheDefaultStateFolderIsTheUsersOwnOrTheSharedOne) {
  // ChooseStateFolder only picks a path here, and nothing is opened or made. An absolute state
  // home wins even without a home; a relative one is passed over in favour of the home. The home
  // counts only if it is an absolute path to an existing folder of that user; otherwise the shared
  // folder is taken.
  TempDir dir;
  dir.Write("file", "");
  const unsigned me = ::geteuid();
  // The sub-folder is named by the number of the uid, so a user without a name or a home still has
  // one: uid 1000 gets /var/lib/quelbar/1000.
  const std::string shared = "/var/lib/quelbar/" + std::to_string(me);
  const struct {
    const char* name;
    std::string xdg;
    std::string home;
    // The uid is passed in, so me + 1 makes the temporary folder "another user's home" without any
    // change of owner, and the test needs no root.
    unsigned user;
    std::string folder;
  } kCases[] = {
      {"no home", "", "", me, shared},
      {"a home that is not there", "", "/nonexistent", me, shared},
      {"another user's home", "", dir.path(), me + 1, "/var/lib/quelbar/" + std::to_string(me + 1)},
      {"a file for a home", "", dir.File("file"), me, shared},
      {"a relative home", "", "home", me, shared},
      {"the user's own home", "", dir.path(), me, dir.path() + "/.local/state/quelbar"},
      {"a state home", "/home/m/.state", "", me, "/home/m/.state/quelbar"},
      {"a relative state home", "state", dir.path(), me, dir.path() + "/.local/state/quelbar"},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(quelbar::ChooseStateFolder(test.xdg, test.home, test.user, quelbar::kSharedStateRoot), test.folder)
        << test.name;
  }
}

// An attacker with another account may make the sub-folder of a user that
// has not scanned yet, or a link in its place: each is refused, with a
// reason that names what to mend.
TEST(PrivateFiles, TheSharedStateFolderTakesOnlyWhatItExpects) {
  // Other owners are played by passing me + 1 as the expected uid, while the files really belong
  // to this process. This way the owner checks run without root.
  const unsigned me = ::geteuid();
  const std::string mine = std::to_string(me);
  const std::string theirs = std::to_string(me + 1);
  const struct {
    const char* name;
    // Set on the root after make has run. Write access for others is accepted only together with
    // the sticky bit, which keeps users from renaming or removing each other's sub-folders: 01733
    // and 01777 pass, 0777 does not.
    mode_t rootMode;
    std::function<void(const std::string& root)> make;
    // The uid that must own the root; me + 1 turns a root made by this process into one of another
    // owner.
    unsigned rootOwner;
    // The uid the sub-folder is named after and must belong to. In "made by another user first"
    // make does nothing, so OpenShared itself creates the folder as this process and then finds
    // that its owner is not me + 1. The check therefore covers new folders as well as old ones.
    unsigned user;
    std::string problem;  // with ROOT for the root's path; empty: the folder is used
  } kCases[] = {
      {"as packaged", 01733, [](const std::string&) {}, me, me, ""},
      {"sticky and open", 01777, [](const std::string&) {}, me, me, ""},
      {"closed to others' writes", 0755, [](const std::string&) {}, me, me, ""},
      {"kept from an earlier scan", 01733, [&](const std::string& r) { ::mkdir((r + "/" + mine).c_str(), 0700); }, me,
       me, ""},
      {"others write without the sticky bit", 0777, [](const std::string&) {}, me, me,
       "ROOT can be written by others without the sticky bit (chmod 1733 ROOT)"},
      {"the root of another owner", 01733, [](const std::string&) {}, me + 1, me,
       ("ROOT belongs to another user than uid " + theirs)},
      {"made by another user first", 01733, [](const std::string&) {}, me, me + 1,
       ("ROOT/" + theirs + " belongs to another user (uid " + mine + "), not to uid " + theirs)},
      {"open to others", 01733, [&](const std::string& r) { ::mkdir((r + "/" + mine).c_str(), 0755); }, me, me,
       ("ROOT/" + mine + " can be read or written by others (chmod 700 ROOT/" + mine + ")")},
      {"a link to a private folder", 01733,
       [&](const std::string& r) {
         ::mkdir((r + "/elsewhere").c_str(), 0700);
         ::symlink("elsewhere", (r + "/" + mine).c_str());
       },
       me, me, ("ROOT/" + mine + " is a symbolic link, not a folder")},
      {"a file", 01733, [&](const std::string& r) { ::close(::creat((r + "/" + mine).c_str(), 0600)); }, me, me,
       ("ROOT/" + mine + " is no folder")},
  };
  for (const auto& test : kCases) {
    // Each case gets a new folder, since all of them would otherwise use the same sub-folder name
    // and see what the case before left there.
    TempDir dir;
    const std::string root = dir.File("quelbar");
    // Made private first and given its real mode by chmod, because mkdir applies the umask: with
    // 022, a mode of 01777 would arrive as 01755 and test something else.
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    test.make(root);
    ASSERT_EQ(::chmod(root.c_str(), test.rootMode), 0);
    PrivateFolder folder;
    std::string problem;
    const bool opened = folder.OpenShared(root, test.rootOwner, test.user, problem);
    std::string expected = test.problem;
    // The root's path is known only now, so it is put in for each mark. Some texts have more than
    // one, such as a refusal that names the folder and repeats it in the chmod command.
    for (std::size_t at = expected.find("ROOT"); at != std::string::npos; at = expected.find("ROOT", at)) {
      expected.replace(at, 4, root);
    }
    // The whole text is compared, unlike in the tests above, so a success must also leave the
    // problem empty.
    EXPECT_EQ(problem, expected) << test.name;
    EXPECT_EQ(opened, expected.empty()) << test.name;
    if (opened) {
      EXPECT_EQ(folder.Path(), root + "/" + mine) << test.name;
      EXPECT_EQ(Mode(root + "/" + mine), 0700u) << test.name;
      // Shows that the opened folder can be used, and that a file written into it is for its owner
      // alone.
      EXPECT_TRUE(folder.Write("kept", "{}\n", problem)) << test.name << ": " << problem;
      EXPECT_EQ(Mode(root + "/" + mine + "/kept"), 0600u) << test.name;
    }
  }
  TempDir dir;
  PrivateFolder folder;
  std::string problem;
  // OpenShared makes the user's sub-folder but not the root. A missing root is reported with both
  // ways out, the package or a folder named by the user.
  EXPECT_FALSE(folder.OpenShared(dir.File("none"), me, me, problem));
  EXPECT_EQ(problem, dir.File("none") +
                         " is missing (the quelbar package makes it; or name a state folder with SPS-KeepDir: or "
                         "--state-dir)");
  // The link's target is a real folder of the expected owner, so the refusal is about the link.
  // The root is held to the same rule as the sub-folder: no link in its place.
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 01733), 0);
  ASSERT_EQ(::symlink("real", dir.File("link").c_str()), 0);
  EXPECT_FALSE(folder.OpenShared(dir.File("link"), me, me, problem));
  EXPECT_EQ(problem, dir.File("link") + " is a symbolic link, not a folder");
}

// As a daemon's account: it cannot list root's folder, only search it.
TEST(PrivateFiles, AnotherAccountMakesItsOwnFolderInRootsSharedOne) {
  // The one test in which the folder is made by a process that really has another uid; the test
  // above only passes other numbers.
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another account needs root (CI runs as root)";
  TempDir dir;
  // The other account must pass through the temporary folder to reach the root below it. Mode 0711
  // lets it search the folder but not list it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string root = dir.File("quelbar");
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(root.c_str(), 01733), 0);
  // Giving up root cannot be undone, so a child does it and the parent keeps its rights for the
  // checks and for cleaning up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the uid is given up, the process may no longer change its gid.
    // Exit code 2 tells a failed switch from a failed OpenShared or Write, which gives 1. With
    // _exit the child leaves without destroying dir, which is the parent's to remove.
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    PrivateFolder folder;
    std::string problem;
    // The root's owner is expected to be uid 0, the user that made it before the fork, while the
    // sub-folder must belong to the child's new uid.
    const bool kept = folder.OpenShared(root, 0, kOtherUser, problem) && folder.Write("kept", "{}\n", problem);
    if (!kept) std::fprintf(stderr, "%s\n", problem.c_str());
    ::_exit(kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat made {};
  ASSERT_EQ(::lstat((root + "/" + std::to_string(kOtherUser)).c_str(), &made), 0);
  // The sub-folder carries the child's uid because the child made it itself; root did not have to
  // prepare anything for this account.
  EXPECT_EQ(made.st_uid, kOtherUser);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
}

TEST(PrivateFiles, TheFolderIsUsedThroughWhatWasOpenedNotByItsPathAgain) {
  TempDir dir;
  PrivateFolder folder;
  std::string problem;
  // The folder does not exist yet, so Open makes it. What folder holds from here on is the opened
  // folder itself, and that stays the same when its name changes.
  ASSERT_TRUE(folder.Open(dir.File("state"), problem)) << problem;
  // Swapped after the check: the writes still go to the folder that was checked.
  ASSERT_EQ(::rename(dir.File("state").c_str(), dir.File("checked").c_str()), 0);
  // A new folder takes over the old path, with a mode that Open would refuse. A write that went by
  // the path again would land here, and the count of 0 below shows that none did.
  ASSERT_EQ(::mkdir(dir.File("state").c_str(), 0777), 0);
  ASSERT_TRUE(folder.Write("kept", "{}\n", problem)) << problem;
  EXPECT_EQ(Names(dir.File("state")), 0);
  EXPECT_EQ(testing_support::ReadFile(dir.File("checked") + "/kept"), "{}\n");
  EXPECT_EQ(Mode(dir.File("checked") + "/kept"), 0600u);
  EXPECT_EQ(Names(dir.File("checked")), 1) << "no file of a name of its own is left behind";

  // Read gives the whole file with its newline, unlike ReadPrivateSecret, which stops at the end
  // of the first line.
  const std::optional<Secret> read = folder.Read("kept", problem);
  ASSERT_TRUE(read.has_value()) << problem;
  EXPECT_EQ(read->Reveal(), "{}\n");
  // No value with an empty problem means that nothing is kept yet; no value with a text means that
  // a file was refused. Callers need both to tell a first run from trouble.
  EXPECT_FALSE(folder.Read("none", problem).has_value());
  EXPECT_EQ(problem, "") << "a file not kept yet is no problem";

  // Both are placed in the renamed folder, the one that folder still reads from. The link leads to
  // "kept", which was just read without trouble, so only being a link can get it refused.
  ASSERT_EQ(::symlink("kept", (dir.File("checked") + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.File("checked") + "/pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "pipe"}) {
    EXPECT_FALSE(folder.Read(name, problem).has_value()) << name;
    EXPECT_NE(problem, "") << name;
  }
  folder.Remove("kept");
  EXPECT_FALSE(folder.Read("kept", problem).has_value());
}

// The settings hold for the whole process, and a process without privileges cannot raise a lowered
// hard limit again. The child takes them with it when it exits, so the other tests are not
// affected.
TEST(PrivateFiles, DumpsAreTurnedOffForSecrets) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    quelbar::KeepSecretsOutOfDumps();
    // Both limits must be 0: with the hard limit left open, the soft one could be raised again
    // later. The dumpable flag is checked as well, and exit code 0 needs all three.
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    ::_exit(::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- The kept session ----

TEST(SessionStore, KeepsTheTokenAndTheHardwareIdAndReadsThemBack) {
  TempDir dir;
  std::string problem;
  // The order for a store is construct, Prepare, then Load and Save. Loading before anything was
  // kept gives an empty token, as on the first scan.
  SessionStore store(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
  ASSERT_TRUE(store.Prepare(problem)) << problem;
  EXPECT_TRUE(store.Load(problem).token.empty());
  KeptSession session;
  // The token holds a quote and a backslash, which JSON must escape, so the round trip fails if
  // either the writer or the reader leaves that out.
  session.token = Secret(std::string_view("q9Zr\"2b\\Xw+/="));
  session.cpuHwid = 49;
  EXPECT_EQ(store.Save(session, problem), SessionSaved::Kept) << problem;
  EXPECT_EQ(Mode(store.Path()), 0600u);

  // A second store stands for the next scan. It finds the file only because its folder, host,
  // port, user and pins are the same.
  SessionStore next(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
  ASSERT_TRUE(next.Prepare(problem)) << problem;
  const KeptSession kept = next.Load(problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(kept.token.Reveal(), "q9Zr\"2b\\Xw+/=");
  EXPECT_EQ(kept.cpuHwid, 49);
}

// The session belongs to the trust that admitted the server: other pins, or
// another CA, never see its token.
TEST(SessionStore, TheFileBelongsToTheControllerThePortTheUserAndTheTrust) {
  TempDir dir;
  dir.Write("ca.pem", "first CA");
  TrustSettings ca;
  ca.caFile = dir.File("ca.pem");
  // Path can be asked right after construction, without Prepare, so no session has to be written
  // to compare names.
  const auto path = [&](const std::string& host, std::uint16_t port, const std::string& user, const TrustSettings& trust) {
    return SessionStore(dir.path(), host, port, user, trust).Path();
  };
  const std::string base = path("10.0.0.21", 443, "monitor", Pinned({1, 2}));
  EXPECT_EQ(path("10.0.0.21", 443, "monitor", Pinned({2, 1})), base) << "the pins in any order";
  // Each entry changes one thing against the base: host, port, user, or the trust with a pin less,
  // a pin replaced, or a CA in place of pins.
  for (const std::string& other :
       {path("10.0.0.22", 443, "monitor", Pinned({1, 2})), path("10.0.0.21", 8443, "monitor", Pinned({1, 2})),
        path("10.0.0.21", 443, "admin", Pinned({1, 2})), path("10.0.0.21", 443, "monitor", Pinned({1})),
        path("10.0.0.21", 443, "monitor", Pinned({1, 3})), path("10.0.0.21", 443, "monitor", ca)}) {
    EXPECT_NE(other, base);
  }
  // The path depends on what the CA file contains, not just on its name. The store is built anew
  // for each call, so the second one sees the new contents.
  const std::string firstCa = path("10.0.0.21", 443, "monitor", ca);
  dir.Write("ca.pem", "second CA");
  EXPECT_NE(path("10.0.0.21", 443, "monitor", ca), firstCa) << "another CA in the same file is other trust";
  // The host goes into the file's name, so one with "../" in it must not lead out of the state
  // folder.
  EXPECT_EQ(path("../../etc", 443, "monitor", ca).find("/../"), std::string::npos);
}

// Whoever can write the file must not be able to smuggle header lines:
// a kept token is checked as a fresh one is, and a bad one is forgotten.
TEST(SessionStore, AHostileOrBrokenFileIsRefusedAndForgotten) {
  // The escapes are written for JSON, not for C++: the file holds a backslash and an "r", and the
  // line break appears only once the JSON is decoded. The token must therefore be checked after
  // decoding. An empty token is refused as well, though a missing one is not.
  const char* kFiles[] = {
      "{\"token\":\"abc\\r\\nX-Evil: 1\"}\n",
      "{\"token\":\"abc\\nGET / HTTP/1.1\"}\n",
      "{\"token\":\"a b\"}\n",
      "{\"token\":\"\\u0000abc\"}\n",
      "{\"token\":\"\\u00e4bc\"}\n",
      "{\"token\":\"\"}\n",
      "not a session\n",
      "[\"token\"]\n",
  };
  for (const char* text : kFiles) {
    TempDir dir;
    SessionStore store(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
    std::string problem;
    ASSERT_TRUE(store.Prepare(problem)) << problem;
    {
      // Saving a good session first makes sure that the file is there, so the unlink below also
      // proves that Path names the file the store really writes.
      KeptSession any;
      any.token = Secret(std::string_view("good"));
      ASSERT_EQ(store.Save(any, problem), SessionSaved::Kept);
    }
    ASSERT_EQ(::unlink(store.Path().c_str()), 0);
    // Written around the store and then set to 0600, so that owner, type and mode all pass and
    // only the contents can be refused.
    std::FILE* file = std::fopen(store.Path().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
    ::chmod(store.Path().c_str(), 0600);

    SessionStore reader(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
    ASSERT_TRUE(reader.Prepare(problem));
    const KeptSession kept = reader.Load(problem);
    EXPECT_TRUE(kept.token.empty()) << text;
    EXPECT_NE(problem, "") << text;
    // The bad file is removed during Load, so the next scan finds nothing kept and starts afresh
    // instead of meeting the same refusal again.
    EXPECT_NE(::access(reader.Path().c_str(), F_OK), 0) << "forgotten: " << text;
  }
}

// A token that is a number is passed over without a problem, while a token with a line break or a
// text that is not whole JSON is a problem. In the last case the closing brace is missing, and the
// token in it, fine by itself, is not used.
TEST(SessionStore, ParsesWhatItWritesAndOnlyThat) {
  const struct {
    const char* text;
    const char* token;
    long long hwid;  // -1: none
    bool problem;
  } kCases[] = {
      {"{\"cpu_hwid\":49,\"token\":\"tok\"}\n", "tok", 49, false},
      {"{\"cpu_hwid\":49}\n", "", 49, false},
      {"{\"token\":42}\n", "", -1, false},
      {"", "", -1, false},
      {"{\"token\":\"t\\r\\n\"}", "", -1, true},
      {"{\"cpu_hwid\":\"49\",\"token\":\"tok\"", "", -1, true},
  };
  for (const auto& test : kCases) {
    std::string problem;
    const KeptSession session = quelbar::ParseKeptSession(test.text, problem);
    EXPECT_EQ(session.token.Reveal(), test.token) << test.text;
    EXPECT_EQ(session.cpuHwid.value_or(-1), test.hwid) << test.text;
    EXPECT_EQ(!problem.empty(), test.problem) << test.text << ": " << problem;
    // What was read is written again and must give the same text, key order and newline included.
    // The number token was dropped on reading, so that case comes back as "{}". Cases with a
    // problem and the empty text have nothing to compare.
    if (!test.problem && *test.text != '\0') {
      EXPECT_EQ(quelbar::KeptSessionText(session).Reveal(), test.text == std::string("{\"token\":42}\n") ? "{}\n" : test.text);
    }
  }
}

// Two scans of one sensor at once: the session kept first stays, the other
// scan ends its own, and nothing is lost or left open.
TEST(SessionStore, TwoScansAtOnceKeepOneSessionAndLoseNothing) {
  TempDir dir;
  std::string problem;
  SessionStore first(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
  SessionStore second(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
  ASSERT_TRUE(first.Prepare(problem) && second.Prepare(problem)) << problem;
  // Both load while nothing is kept, so each begins without a token. When the second saves, the
  // file already holds token-one, a session it never loaded, and it must give way.
  first.Load(problem);
  second.Load(problem);
  KeptSession one;
  one.token = Secret(std::string_view("token-one"));
  KeptSession two;
  two.token = Secret(std::string_view("token-two"));
  EXPECT_EQ(first.Save(one, problem), SessionSaved::Kept);
  EXPECT_EQ(second.Save(two, problem), SessionSaved::Superseded) << "the second scan logs its session out";

  // Loading token-one proves that the refused Save left the file alone. The third Save then
  // succeeds because it brings the same token that is kept; only the hardware id is new.
  SessionStore third(dir.File("state"), "10.0.0.21", 443, "monitor", Pinned({1}));
  ASSERT_TRUE(third.Prepare(problem));
  KeptSession kept = third.Load(problem);
  EXPECT_EQ(kept.token.Reveal(), "token-one");
  // A scan that used the kept token keeps it again, with what it learned.
  kept.cpuHwid = 49;
  EXPECT_EQ(third.Save(kept, problem), SessionSaved::Kept);
  EXPECT_EQ(Names(dir.File("state")), 1) << "one file, no leftovers";
}

#endif  // !_WIN32
