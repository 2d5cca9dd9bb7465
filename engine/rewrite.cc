#include "engine/rewrite.h"

#include <iostream>
#include <optional>
#include <string>

#include "asar/asar.h"
#include "engine/atomic_file.h"
#include "engine/file_lock.h"
#include "engine/patch.h"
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
constexpr const char* WAITING = "%s を別の実行が書き換えています。終わるまで待ちます。";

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

// What a killed run on this archive may have left beside it: the new archive, and a copy
// of the old one cut short. Removed under the folder's lock, so no live run owns them.
void remove_leftovers(const fs::path& asar_path) noexcept {
  for (const std::string& path :
       {asar_path.string() + std::string(NEW_SUFFIX),
        asar_path.string() + std::string(BACKUP_SUFFIX) + std::string(BACKUP_TEMP_SUFFIX)}) {
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
  }
}

// The archive's folder, locked; a wait for another run's lock is told on standard error.
platform::Fd lock_archive_folder(const fs::path& asar_path, const Stop& stop) {
  platform::Fd lock;
  refusal_as(ACCESS_REFUSED, [&] {
    lock = lock_folder(asar_path.parent_path(), stop, [&] {
      std::cerr << fill(WAITING, {asar_path.string()}) << std::endl;
    });
  });
  return lock;
}

// Extracts, edits and packs into `fresh`, which stays empty when the editing step answers
// that nothing changes.
void extract_edit_pack(const fs::path& asar_path, const fs::path& src, const EditStep& mutate, const Stop& stop,
                       std::optional<AtomicFile>& fresh) {
  refusal_as(ACCESS_REFUSED, [&] {
    asar::FileStream archive(asar_path, asar::FileStream::Mode::read);
    archive.check_chunks_with(stop.chunk_check());
    const platform::FileStatus old = archive.status();
    asar::extract_archive(std::move(archive), src);
    TreeEdits edits;
    if (!mutate(src, edits)) return;
    fresh.emplace(asar_path, NEW_SUFFIX, old);
    // The packer closes its stream; the fresh file keeps its own descriptor to flush.
    asar::FileStream out(platform::duplicate(fresh->fd()));
    out.check_chunks_with(stop.chunk_check());
    asar::create_archive(src, std::move(out));
    check_listing(asar_path, asar_path.string() + std::string(NEW_SUFFIX), edits);
  });
}

}  // namespace

void rewrite(const fs::path& asar_path, const EditStep& mutate, const Stop& stop) {
  if (!regular_file_exists(asar_path)) throw PatchError(fill(MISSING_ARCHIVE, {asar_path.string()}));
  stop.check();
  // Runs on one archive follow each other: each works on what the last one left.
  const platform::Fd folder_lock = lock_archive_folder(asar_path, stop);
  remove_leftovers(asar_path);
  const WorkDir work(stop);
  std::optional<AtomicFile> fresh;
  extract_edit_pack(asar_path, work.path() / "src", mutate, stop, fresh);
  if (!fresh) return;
  // Up to the rename a stop abandons the rewrite; from the rename on it is done.
  refusal_as(RENAME_REFUSED, [&] { fresh->commit([&] { stop.check(); }); });
}

}  // namespace qm::detail
