#include "engine/rewrite.h"

#include <fcntl.h>

#include <cerrno>

#include <string>

#include "asar/asar.h"
#include "engine/file_lock.h"
#include "engine/interrupt.h"
#include "engine/patch_error.h"
#include "engine/regular_file.h"
#include "engine/text.h"
#include "engine/work_dir.h"
#include "platform/file.h"

namespace qm::detail {

namespace fs = std::filesystem;

namespace {

constexpr const char* MISSING_ARCHIVE = "ファイルがありません: %s";
constexpr const char* ACCESS_REFUSED = "アクセス権がありません。Discord を終了するか、管理者権限で実行してください。";
constexpr const char* RENAME_REFUSED =
    "app.asar を書き換えられません。\nDiscord を完全に終了してから再実行してください。\n管理者権限が必要な場合もあります。";

bool is_refused(const std::system_error& e) {
  return e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted;
}

// Runs `work`, turning a refused access into a PatchError with `message`.
template <typename Work>
void refusal_as(const char* message, Work&& work) {
  try {
    work();
  } catch (const std::system_error& e) {
    if (is_refused(e)) throw PatchError(message);
    throw;
  }
}

void clean_up(WorkDir& work, const fs::path& new_asar) noexcept {
  work.remove();
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(new_asar, ignored))) fs::remove(new_asar, ignored);
}

// A new, empty file at `new_asar`. Whatever stood there (a planted link included) is
// removed, never followed, and the file is created exclusively.
asar::FileStream create_fresh(const fs::path& new_asar) {
  fs::remove(new_asar);
  auto out = asar::FileStream::create_new(new_asar.string());
  if (!out) platform::throw_errno("create", new_asar, EEXIST);
  return std::move(*out);
}

// A second descriptor of the same open file, so that the file this run wrote is the one
// flushed, whatever its name leads to by then.
platform::Fd same_file(const asar::FileStream& stream) {
  const int fd = ::fcntl(stream.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) platform::throw_errno("dup", stream.path());
  return platform::Fd(fd, stream.path());
}

void pack_into(const fs::path& src, const fs::path& new_asar) {
  asar::FileStream out = create_fresh(new_asar);
  const platform::Fd written = same_file(out);
  asar::create_archive(src, std::move(out));
  platform::flush(written);
}

void extract_edit_swap(const fs::path& asar_path, const fs::path& src, const fs::path& new_asar,
                       const EditStep& mutate) {
  bool pack = false;
  refusal_as(ACCESS_REFUSED, [&] {
    asar::extract_archive(asar_path, src);
    TreeEdits edits;
    if (!(pack = mutate(src, edits))) return;
    pack_into(src, new_asar);
    check_listing(asar_path, new_asar, edits);
  });
  if (!pack) return;
  refusal_as(RENAME_REFUSED, [&] { fs::rename(new_asar, asar_path); });
  platform::flush_folder(asar_path.parent_path());
}

}  // namespace

void rewrite(const fs::path& asar_path, const EditStep& mutate) {
  if (!regular_file_exists(asar_path)) throw PatchError(fill(MISSING_ARCHIVE, {asar_path.string()}));
  const InterruptibleWork interruptible;
  throw_if_interrupted();
  // Runs on one archive follow each other: each works on what the last one left.
  platform::Fd folder_lock;
  refusal_as(ACCESS_REFUSED, [&] { folder_lock = lock_folder(asar_path.parent_path()); });
  remove_ended_work_dirs();
  WorkDir work;
  const fs::path new_asar = asar_path.string() + ".new";
  try {
    extract_edit_swap(asar_path, work.path() / "src", new_asar, mutate);
  } catch (...) {
    clean_up(work, new_asar);
    throw;
  }
  clean_up(work, new_asar);
  throw_if_interrupted();
}

}  // namespace qm::detail
