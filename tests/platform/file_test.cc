// The shared file layer on real files: what its calls leave behind, and what they throw.
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "support/files.h"
#include "support/scratch.h"
#include "support/throws.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Every test runs in a scratch folder of its own, so the short names "f", "in" and "out" can recur
// without one test seeing another's files.
class File : public ::testing::Test {
 protected:
  // Returns the full path of the file it wrote, so that the call can stand directly inside
  // open_file.
  fs::path with(const std::string& name, const std::string& bytes) {
    test::write_file(dir / name, bytes);
    return dir / name;
  }
  std::string bytes_of(const std::string& name) { return test::read_file(dir / name); }

  test::Scratch scratch;
  // A reference into scratch, which must stay declared above it: members are initialized in the
  // order of declaration.
  const fs::path& dir = scratch.root;
};

// Callers tell refused access and missing files apart by the code, and show the path.
TEST_F(File, FailuresCarryTheErrorAndThePath) {
  with("plain", "x");
  struct Case {
    const char* what;
    fs::path path;
    int flags;
    std::errc code;
  } cases[] = {
      {"missing", dir / "missing", O_RDONLY, std::errc::no_such_file_or_directory},
      {"below a file", dir / "plain" / "x", O_RDONLY, std::errc::not_a_directory},
      {"created where one exists", dir / "plain", O_WRONLY | O_CREAT | O_EXCL, std::errc::file_exists},
      {"folder opened for writing", dir, O_WRONLY, std::errc::is_a_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::expect_throw<fs::filesystem_error>([&] { open_file(c.path, c.flags); }, [&](const auto& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
      EXPECT_EQ(e.path1(), c.path) << c.what;
    });
    errno = 0;
    EXPECT_FALSE(try_open(c.path, c.flags)) << c.what;
    EXPECT_EQ(std::error_code(errno, std::generic_category()), c.code) << c.what;
  }
}

TEST_F(File, DescriptorClosesOnceAndMovesOwnership) {
  // The bare number is kept outside the scope, so that the descriptor can still be probed once
  // both owners are gone.
  int raw = -1;
  {
    Fd first = open_file(with("f", "abc"), O_RDONLY);
    raw = first.get();
    Fd second = std::move(first);
    // The moved-from object must give up the number. If both kept it, the second destructor would
    // close it again, perhaps after it had been reused for another file.
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), raw);
    EXPECT_EQ(second.path(), (dir / "f").string());
    // F_GETFD fails on a closed descriptor, which makes it a probe for whether raw is still open.
    EXPECT_NE(::fcntl(raw, F_GETFD), -1) << "a move closed the file";
    EXPECT_NE(::fcntl(raw, F_GETFD) & FD_CLOEXEC, 0) << "open leaks the descriptor into children";
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "the end of the scope left the file open";
}

TEST_F(File, PositionedReadLeavesThePositionAlone) {
  const Fd in = open_file(with("f", "0123456789"), O_RDONLY);
  // Starts at 3 rather than 0, so that the last check notices a read that moves the position as
  // well as one that rewinds it.
  ASSERT_EQ(seek(in, 3, SEEK_SET), 3);
  struct Case {
    std::int64_t offset;
    std::size_t size;
    std::string expected;
  } cases[] = {{5, 4, "5678"}, {8, 4, "89"}, {0, 10, "0123456789"}, {10, 3, ""}, {40, 3, ""}};
  for (const Case& c : cases) {
    std::string buf(c.size, '\0');
    // Cut to the count returned, as a read near the end comes up short: 4 bytes asked at offset 8
    // of 10 give 2, "89". At offset 10 or 40 the count is 0 and nothing remains.
    buf.resize(read_full_at(in, buf, c.offset));
    EXPECT_EQ(buf, c.expected) << c.offset;
  }
  EXPECT_EQ(seek(in, 0, SEEK_CUR), 3);
}

TEST_F(File, KernelCopyFromAnOffsetAdvancesOnlyTheOffsetAndTheOutput) {
  const Fd in = open_file(with("in", "0123456789"), O_RDONLY);
  const Fd out = open_file(dir / "out", O_WRONLY | O_CREAT);
  write_all(out, "ab");
  // Three bytes from offset 4 are "456", which leaves the offset at 7. They land after the "ab"
  // already written, at the output's own position.
  std::int64_t at = 4;
  const auto n = kernel_copy(in, &at, out, 3);
  // An empty optional means that no kernel copy is available, while a value of 0 means the end of
  // the input, as checked below.
  if (!n) GTEST_SKIP() << "this build or file system has no kernel copy";
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(at, 7);
  EXPECT_EQ(seek(in, 0, SEEK_CUR), 0);
  at = 10;
  EXPECT_EQ(kernel_copy(in, &at, out, 3), std::optional<std::size_t>(0)) << "the end of the input";
  EXPECT_EQ(bytes_of("out"), "ab456");
}

// An interrupt checked after each chunk stops the copy there.
TEST_F(File, CopyRunsTheCheckAfterEachChunkAndStopsWhenItThrows) {
  const std::size_t chunk = CHUNK_SIZE;
  const std::string big(3 * chunk + 5, 'z');
  struct Case {
    int throw_after;  // 0: never
    std::size_t copied;
    int checks;
  } cases[] = {{0, big.size(), 4}, {1, chunk, 1}, {2, 2 * chunk, 2}};
  for (const Case& c : cases) {
    static int checks, limit;
    checks = 0, limit = c.throw_after;
    const Fd in = open_file(with("in", big), O_RDONLY);
    const Fd out = open_file(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    auto check = [] {
      if (++checks == limit) throw std::runtime_error("stop");
    };
    if (c.throw_after) EXPECT_THROW(copy_rest(in, out, check), std::runtime_error);
    else copy_rest(in, out, check);
    EXPECT_EQ(bytes_of("out").size(), c.copied) << c.throw_after;
    EXPECT_EQ(checks, c.checks) << c.throw_after;
  }
}

TEST_F(File, StatusAndModeOfAnOpenFile) {
  const Fd f = open_file(with("f", "12345"), O_RDONLY);
  set_mode(f, 0750);
  const FileStatus status = status_of(f);
  EXPECT_EQ(status.size, 5);
  // The mask drops the file type bits, which st_mode-style values carry above the permissions.
  EXPECT_EQ(status.mode & 07777, 0750u);
  EXPECT_EQ(fs::status(dir / "f").permissions(), fs::perms(0750));
}

TEST_F(File, FlushOfSomethingThatCannotBeFlushedThrowsWithItsName) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const Fd read_end(fds[0], "read end"), write_end(fds[1], "write end");
  test::expect_throw<fs::filesystem_error>([&] { flush(write_end); }, [](const auto& e) {
    EXPECT_EQ(e.code(), std::errc::invalid_argument);
    EXPECT_EQ(e.path1(), "write end");
  });
  flush(open_file(with("f", "x"), O_WRONLY));
}

}  // namespace
}  // namespace qm::platform
