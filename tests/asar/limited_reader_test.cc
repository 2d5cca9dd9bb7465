#include "asar/limited_reader.h"

#include <gtest/gtest.h>

#include "asar/errors.h"
#include "asar/file_stream.h"
#include "asar/memory_stream.h"
#include "test_support.h"

namespace {

using asar::LimitedReader;
using asar::MemoryStream;

// Counts the reads that reach the underlying stream.
class CountingStream final : public asar::Stream {
 public:
  explicit CountingStream(std::string bytes) : inner_(std::move(bytes)) {}
  std::size_t read_into(std::span<char> buf) override {
    // Only reads are counted. Seeks pass through unseen, so a test can position a window and still
    // expect a count of 0.
    ++reads;
    return inner_.read_into(buf);
  }
  std::int64_t seek(std::int64_t offset, int whence) override { return inner_.seek(offset, whence); }
  int reads = 0;

 private:
  MemoryStream inner_;
};

// The window "23456" (start 2, size 5) over "0123456789".
struct Window : ::testing::Test {
  // Declared before window, which is built on it: members are initialised in the order they are
  // declared.
  CountingStream under{"0123456789"};
  LimitedReader window{under, 2, 5};
  // Moving by 0 from the current position (whence 1) changes nothing and returns where the stream
  // stands.
  std::int64_t under_pos() { return under.seek(0, 1); }
};

// One seek, made after the fixed seek(1), and its outcome. Where error is set the last two fields
// are not looked at, because a refused seek must leave the starting state, 4 remaining and the
// stream at 3.
struct SeekCase {
  std::int64_t offset;
  int whence;
  const char* error;  // nullptr: succeeds
  std::int64_t remaining;
  std::int64_t under_pos;
};

class WindowSeek : public Window, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(WindowSeek, PositionsOrRefusesWithoutSideEffects) {
  const SeekCase& c = GetParam();
  window.seek(1);  // a known state: 4 remaining, underlying at 3
  if (c.error) {
    asar_test::expect_throw<asar::ValueError>([&] { window.seek(c.offset, c.whence); },
                                              [&](const auto& e) { EXPECT_STREQ(e.what(), c.error); });
    EXPECT_EQ(window.remaining(), 4);
    EXPECT_EQ(under_pos(), 3);
  } else {
    window.seek(c.offset, c.whence);
    EXPECT_EQ(window.remaining(), c.remaining);
    EXPECT_EQ(under_pos(), c.under_pos);
  }
}

constexpr const char* kOut = "seek position is out of bounds";
// {2, 1} goes from window position 1 to 3, so 5 - 3 = 2 remain and the stream stands at 2 + 3 = 5.
// {-2, 1} would land at -1 and is refused. The end itself is a valid position: offset 5 passes and
// 6 does not.
INSTANTIATE_TEST_SUITE_P(Cases, WindowSeek, ::testing::Values(
    SeekCase{0, 0, nullptr, 5, 2}, SeekCase{5, 0, nullptr, 0, 7}, SeekCase{6, 0, kOut, 0, 0},
    SeekCase{-1, 0, kOut, 0, 0}, SeekCase{0, 2, nullptr, 0, 7}, SeekCase{-1, 2, nullptr, 1, 6},
    SeekCase{-5, 2, nullptr, 5, 2}, SeekCase{1, 2, kOut, 0, 0}, SeekCase{2, 1, nullptr, 2, 5},
    SeekCase{-2, 1, kOut, 0, 0}, SeekCase{0, 3, "invalid whence value", 0, 0}));

TEST_F(Window, ReadsNeverPassTheWindowsEnd) {
  window.seek(0);
  EXPECT_EQ(window.read(2), "23");
  EXPECT_EQ(window.read(100), "456");
  EXPECT_EQ(window.read(), "");
  window.seek(-1, 2);
  EXPECT_EQ(window.read(), "6");
  window.seek(0);
  EXPECT_EQ(window.read(-7), "23456") << "any negative count reads all that remains";
}

TEST_F(Window, CurrentPositionComesFromTheSharedStream) {
  window.seek(0);
  window.read(2);
  window.seek(0, 1);
  EXPECT_EQ(window.remaining(), 3);
  EXPECT_EQ(window.read(), "456");
}

TEST_F(Window, EmptyReadsDoNotTouchTheUnderlyingStream) {
  window.seek(0);
  EXPECT_EQ(window.read(0), "");
  LimitedReader empty(under, 4, 0);
  EXPECT_EQ(empty.read(), "");
  EXPECT_EQ(under.reads, 0);
  EXPECT_NO_THROW(empty.seek(0));
  // In a window of size 0 the start is also the end, so 0 is the one position it accepts.
  EXPECT_THROW(empty.seek(1), asar::ValueError);
}

TEST_F(Window, NegativeSizeIsAnEmptyWindow) {
  LimitedReader negative(under, 2, -3);
  EXPECT_EQ(negative.read(), "");
  // With size -3 the end lies before the start, so even offset 0 is past it and is refused, unlike
  // in a window of size 0.
  EXPECT_THROW(negative.seek(0), asar::ValueError);
  EXPECT_EQ(under.reads, 0);
}

TEST_F(Window, TwoWindowsEachGiveTheirOwnBytes) {
  LimitedReader other(under, 7, 3);
  other.seek(0);
  // Leaves the shared stream at 8. Without the seek that follows, window would go on from there
  // and not from its own start at 2.
  other.read(1);
  window.seek(0);
  EXPECT_EQ(window.read(), "23456");
  other.seek(0);
  EXPECT_EQ(other.read(), "789");
}

TEST_F(Window, PastTheEndOfTheStreamGivesWhatExists) {
  LimitedReader tail(under, 8, 10);
  tail.seek(0);
  EXPECT_EQ(tail.read(), "89");
  EXPECT_EQ(tail.read(), "");
  // What remains is counted from the declared size, not from what the stream holds: 10 - 2 = 8,
  // although nothing more can be read.
  EXPECT_EQ(tail.remaining(), 8);
}

// A whole window copied onto a file: exactly its bytes, whatever the underlying stream
// is, and an underlying file is read at offsets, so its position stays where it was.
TEST(WindowCopy, GivesTheWindowsBytesAndLeavesAnUnderlyingFileWhereItStood) {
  asar_test::Scratch tmp;
  asar_test::write_file(tmp / "in", "0123456789");
  struct Case {
    std::int64_t offset, size;
    std::string expected;
  } cases[] = {{2, 5, "23456"}, {0, 10, "0123456789"}, {8, 5, "89"}, {3, 0, ""}, {3, -2, ""}, {20, 4, ""}};
  for (const Case& c : cases) {
    asar::FileStream file((tmp / "in").string(), asar::FileStream::Mode::read);
    MemoryStream memory("0123456789");
    for (asar::Stream* under : {static_cast<asar::Stream*>(&file), static_cast<asar::Stream*>(&memory)}) {
      // No case starts at offset 1, so a copy that began wherever the stream happens to stand
      // would write the wrong bytes.
      under->seek(1, 0);
      {
        // The inner scope closes out before the file is read back.
        asar::FileStream out((tmp / "out").string(), asar::FileStream::Mode::write);
        EXPECT_EQ(LimitedReader(*under, c.offset, c.size).copy_all_to(out), c.expected.size());
      }
      EXPECT_EQ(asar_test::read_file(tmp / "out"), c.expected) << c.offset << "+" << c.size;
    }
    // Only the file has to keep its position. Where the memory stream ends up is left open.
    EXPECT_EQ(file.tell(), 1) << c.offset << "+" << c.size;
  }
}

}  // namespace
