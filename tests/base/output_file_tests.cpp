// The output layer of every command (base/OutputFile.h): which paths may be
// outputs, when two paths name one file, whole files replaced at once, and
// outputs written piece by piece under a lock.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "base/OutputFile.h"

namespace {

namespace fs = std::filesystem;
using flightleak::AppendedOutputFile;
using flightleak::NamedOutput;
using flightleak::OutputFileError;
using flightleak::testing_files::FolderEntries;
using flightleak::testing_files::FreshTestFolder;
using flightleak::testing_files::ReadFile;
using flightleak::testing_files::WriteFile;

// Gives each test a folder of its own: SetUp makes it, the tests build their paths in it through
// At, and TearDown removes it with whatever a test left there.
class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = FreshTestFolder("flightleak-output"); }
  void TearDown() override {
    // The overloads that take an error code don't throw, so a failed cleanup can't end a test with
    // an exception. Write and search rights are added first because entries can't be removed from
    // a folder whose owner lacks them.
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }
  // Joins only: the file need not exist and the spelling is kept, so At("./x.csv") still holds the
  // "./" that the comparisons of spellings rely on.
  std::string At(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(OutputFile, OnlyARegularFileOrACharacterDeviceIsAnOutput) {
  WriteFile(folder_ / "old.csv", "rows\n");
  fs::create_directory(folder_ / "folder");
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = At("socket");
  // Strictly less, because the copy below brings no terminating zero: the last byte of the zeroed
  // sun_path has to stay free for it. A very long temporary folder path stops the test here
  // instead of overrunning the array.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // Binding is what creates the socket's entry in the folder; nothing has to listen or connect for
  // the path to count as a socket.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("pipe", folder_ / "link-to-pipe");

  struct Case {
    std::string path;
    const char* problem;  // a part of the message; nullptr: an output
  };
  // 255 bytes is the longest single name accepted. The cases take it as it is, then with one more
  // "n" (256), both as the last name and as a folder in the middle of a path, so each part is
  // measured and not just the file name.
  const std::string longest(255, 'n');
  const Case cases[] = {
      {At("old.csv"), nullptr},
      {At("new.csv"), nullptr},
      {At(longest), nullptr},
      {"/dev/null", nullptr},
      {At("missing-folder/new.csv"), nullptr},
      {"", "empty"},
      {At(longest + "n"), "longer than 255 bytes"},
      {At(longest + "n/new.csv"), "longer than 255 bytes"},
      {At("folder"), "(it is a folder)"},
      {At("pipe"), "(it is a pipe)"},
      {At("link-to-pipe"), "(it is a pipe)"},
      {At("socket"), "(it is a socket)"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = flightleak::OutputPathProblem(c.path);
    if (c.problem == nullptr) {
      // GoogleTest evaluates the streamed text only when the expectation fails, that is, when
      // there is a problem to dereference.
      EXPECT_FALSE(problem) << c.path << ": " << *problem;
      continue;
    }
    ASSERT_TRUE(problem) << c.path;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    // Searching for an empty path would succeed in any message, so the check that the message
    // names the path is left out for it.
    if (!c.path.empty()) {
      EXPECT_NE(problem->find(c.path), std::string::npos) << *problem;
    }
  }
  ::close(listener);
}

TEST_F(OutputFile, TwoSpellingsOfOneFileAreTheSameOutput) {
  WriteFile(folder_ / "x.csv", "rows\n");
  fs::create_directory(folder_ / "sub");
  fs::create_hard_link(folder_ / "x.csv", folder_ / "hard.csv");
  fs::create_symlink("x.csv", folder_ / "soft.csv");
  // The target is never made, so this link has to be matched with not-yet.csv by where it points,
  // not by comparing two existing files.
  fs::create_symlink("not-yet.csv", folder_ / "dangling.csv");
  struct Case {
    std::string first, second;
    bool same;
  };
  // hard.csv shares the file but no part of its name with x.csv, so comparing cleaned-up paths
  // would not be enough. new.csv and the folder figs don't exist, so looking up files would not be
  // enough either. The X.csv case expects a file system that tells upper from lower case.
  const Case cases[] = {
      {At("x.csv"), At("x.csv"), true},
      {At("x.csv"), At("./x.csv"), true},
      {At("x.csv"), At("sub/../x.csv"), true},
      {At("x.csv"), At("hard.csv"), true},
      {At("x.csv"), At("soft.csv"), true},
      {At("new.csv"), At("./new.csv"), true},
      {At("new.csv"), At("sub/../new.csv"), true},
      {At("not-yet.csv"), At("dangling.csv"), true},
      {At("figs/pressure.png"), At("figs//./pressure.png"), true},
      {At("x.csv"), At("y.csv"), false},
      {At("x.csv"), At("X.csv"), false},
      {At("new.csv"), At("sub/new.csv"), false},
      {At("figs/pressure.png"), At("figs/pressure.pdf"), false},
      {"/dev/null", "/dev/null", false},  // a device is shared, never spoilt
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flightleak::NamesSameOutput(c.first, c.second), c.same)
        << c.first << " / " << c.second;
    // The answer must not depend on which of the two paths is given first.
    EXPECT_EQ(flightleak::NamesSameOutput(c.second, c.first), c.same)
        << c.second << " / " << c.first;
  }
}

TEST_F(OutputFile, AClashNamesBothOptions) {
  struct Case {
    std::vector<NamedOutput> outputs;
    std::optional<std::string> clash;
  };
  // The message quotes the path as the later option spells it, hence "./o.csv". In the third case
  // the clashing outputs are first and last, so comparing neighbours alone would miss it. A single
  // "-" clashes with nothing; two of them do.
  const Case cases[] = {
      {{{"--csv", At("o.csv")}, {"--jsonl", At("o.jsonl")}, {"--plot", "-"}}, std::nullopt},
      {{{"--csv", At("o.csv")}, {"--jsonl", At("./o.csv")}},
       "--csv and --jsonl name the same file " + At("./o.csv")},
      {{{"-o", At("r.txt")}, {"--json", At("j.json")}, {"--plots (pressure.png)", At("r.txt")}},
       "-o and --plots (pressure.png) name the same file " + At("r.txt")},
      {{{"-o", "-"}, {"--json", "-"}}, "-o and --json cannot both go to standard output"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> clash = flightleak::OutputClash(c.outputs);
    // Stops the test unless both or neither hold a value, so the expected text can be dereferenced
    // below.
    ASSERT_EQ(clash.has_value(), c.clash.has_value()) << clash.value_or("no clash");
    if (clash) {
      // Only the beginning is compared; the message may go on after the expected text.
      EXPECT_EQ(clash->substr(0, c.clash->size()), *c.clash);
    }
  }
}

// A replaced file: a reader of the old one keeps it whole, the mode stays,
// no temporary is left; a link stays a link.
TEST_F(OutputFile, AWholeFileIsReplacedAtOnce) {
  WriteFile(folder_ / "out.toml", "old\n");
  fs::permissions(folder_ / "out.toml", fs::perms::owner_read | fs::perms::owner_write);
  // Opened before the replacement, this descriptor stays with the old file. Had the file been
  // rewritten in place, the read below would return "new\n", which is also 4 bytes long, so the
  // text has to be compared as well as the count.
  const int old = ::open(At("out.toml").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old, 0);
  EXPECT_EQ(flightleak::WriteWholeOutputFile(At("out.toml"), "new\n"), "");
  // Zero-filled and longer than the 4 bytes expected, so the text read ends in a zero when it is
  // made into a string.
  char buffer[16] = {};
  EXPECT_EQ(::pread(old, buffer, sizeof buffer, 0), 4);
  ::close(old);
  EXPECT_EQ(std::string(buffer), "old\n");
  EXPECT_EQ(ReadFile(folder_ / "out.toml"), "new\n");
  EXPECT_EQ(fs::status(folder_ / "out.toml").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::create_symlink("target.toml", folder_ / "link.toml");
  WriteFile(folder_ / "target.toml", "old\n");
  EXPECT_EQ(flightleak::WriteWholeOutputFile(At("link.toml"), "linked\n"), "");
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.toml"));
  EXPECT_EQ(ReadFile(folder_ / "target.toml"), "linked\n");

  EXPECT_EQ(flightleak::WriteWholeOutputFile(At("fresh.toml"), "fresh\n"), "");
  EXPECT_EQ(ReadFile(folder_ / "fresh.toml"), "fresh\n");
  EXPECT_EQ(FolderEntries(folder_),
            (std::vector<std::string>{"fresh.toml", "link.toml", "out.toml", "target.toml"}));
}

TEST_F(OutputFile, AWholeFileThatCannotBeWrittenLeavesNothingBehind) {
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  struct Case {
    std::string path;
    const char* message;
  };
  // /dev/full can be opened but refuses every write for lack of space, so it exercises a failure
  // that comes after the opening.
  const Case cases[] = {
      {At("pipe"), "(it is a pipe)"},  // refused without waiting for a reader
      {At("folder"), "(it is a folder)"},
      {At("missing/out.toml"), "No such file or directory"},
      {"/dev/full", "No space left on device"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    const std::string failure = flightleak::WriteWholeOutputFile(c.path, "text\n");
    EXPECT_NE(failure.find(c.message), std::string::npos) << c.path << ": " << failure;
  }
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"folder", "pipe"}));
  // A temporary file could also have been left inside the folder that was named as the output.
  EXPECT_TRUE(FolderEntries(folder_ / "folder").empty());
  EXPECT_EQ(flightleak::WriteWholeOutputFile("/dev/null", "text\n"), "");
}

// Two openings of one regular file exclude each other for as long as the
// first is open; a device is never locked.
TEST_F(OutputFile, AnAppendedFileIsLockedWhileItIsOpen) {
  AppendedOutputFile first;
  first.Open(At("rows.csv"), true);
  EXPECT_FALSE(first.isDevice());
  EXPECT_TRUE(first.created());
  first.Write("header\nrow 1\n");
  // The expected path is the exception: reaching the line after Open means that the lock did not
  // hold.
  try {
    AppendedOutputFile second;
    second.Open(At("rows.csv"), true);
    ADD_FAILURE() << "a second opening of a locked file was allowed";
  } catch (const OutputFileError& e) {
    EXPECT_TRUE(e.inUse());
    EXPECT_NE(std::string(e.what()).find(At("rows.csv") + " is in use by another run"),
              std::string::npos)
        << e.what();
  }
  // "header\n" is 7 bytes long, so the cut drops "row 1\n" and the next write starts right after
  // the header.
  first.CutTo(7);
  first.Write("row 2\n");
  // Gives up the lock; the opening of the same file below would otherwise be refused.
  first.Close();
  EXPECT_EQ(ReadFile(folder_ / "rows.csv"), "header\nrow 2\n");

  AppendedOutputFile again;
  again.Open(At("rows.csv"), true);
  // Permission to create does not mean that the file was created: it existed already, and the
  // check after Close shows that opening kept its rows.
  EXPECT_FALSE(again.created());
  again.Close();
  EXPECT_EQ(ReadFile(folder_ / "rows.csv"), "header\nrow 2\n");

  // A link to a file not made yet makes the file.
  fs::create_symlink("linked.csv", folder_ / "link.csv");
  AppendedOutputFile linked;
  linked.Open(At("link.csv"), true);
  linked.Write("through the link\n");
  linked.Close();
  EXPECT_EQ(ReadFile(folder_ / "linked.csv"), "through the link\n");

  AppendedOutputFile null1;
  AppendedOutputFile null2;
  null1.Open("/dev/null", true);
  null2.Open("/dev/null", true);
  EXPECT_TRUE(null1.isDevice());
  null1.CutTo(0);  // leaves a device alone
  null1.Write("x");
  null2.Write("y");
}

// A whole file is written under the same lock as an appended one: while
// another opening holds it (here the test's own, through a link too), the
// file is refused and left as it was; a device is never locked.
TEST_F(OutputFile, AWholeFileInUseByAnotherRunIsLeftAlone) {
  WriteFile(folder_ / "held.json", "held\n");
  fs::create_symlink("held.json", folder_ / "link.json");
  {
    // Holds the lock until the end of this block; the write after the block succeeds only because
    // the holder is gone by then.
    AppendedOutputFile holder;
    holder.Open(At("held.json"), false);
    for (const char* name : {"held.json", "link.json"}) {
      const std::string failure = flightleak::WriteWholeOutputFile(At(name), "new\n");
      // The message names the path as it was given, so a refusal through the link speaks of
      // link.json and not of held.json.
      EXPECT_NE(failure.find(At(name) + " is in use by another run"), std::string::npos)
          << name << ": " << failure;
      try {
        flightleak::OutputFileLock lock(At(name));
        ADD_FAILURE() << name << ": a second lock was taken";
      } catch (const OutputFileError& e) {
        EXPECT_TRUE(e.inUse()) << name;
      }
    }
    EXPECT_EQ(ReadFile(folder_ / "held.json"), "held\n");
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"held.json", "link.json"}));
    // A named object, so that it still exists while the next line writes to the same device.
    const flightleak::OutputFileLock device("/dev/null");
    EXPECT_EQ(flightleak::WriteWholeOutputFile("/dev/null", "text\n"), "");
  }
  EXPECT_EQ(flightleak::WriteWholeOutputFile(At("held.json"), "new\n"), "");
  EXPECT_EQ(ReadFile(folder_ / "held.json"), "new\n");
}

TEST_F(OutputFile, AnAppendedFileRefusesWhatCannotBeAnOutput) {
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  struct Case {
    std::string path;
    bool create;
    const char* message;
  };
  // missing.csv fails only because creating is not allowed; with true it would be made, as
  // rows.csv is in the lock test.
  const Case cases[] = {
      {At("pipe"), true, "(it is a pipe)"},
      {At("folder"), true, "(it is a folder)"},
      {At("missing.csv"), false, "No such file or directory"},
      {At(std::string(256, 'n')), true, "longer than 255 bytes"},
  };
  for (const Case& c : cases) {
    AppendedOutputFile file;
    try {
      file.Open(c.path, c.create);
      ADD_FAILURE() << c.path << " was opened";
    } catch (const OutputFileError& e) {
      // Tells these refusals from a lock held by another run, which throws the same exception type
      // with inUse() true.
      EXPECT_FALSE(e.inUse());
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"folder", "pipe"}));
}

}  // namespace
