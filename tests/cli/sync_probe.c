/* Preloaded into the program by a test: logs each fsync (with the file's path), each
   rename and each copy_file_range to the file named by QM_SYNC_LOG, then does the real call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void note(const char* line) {
  const char* log = getenv("QM_SYNC_LOG");
  if (!log) return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  dprintf(fd, "%s\n", line);
  close(fd);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  char link[64], path[4096], line[4200];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  snprintf(line, sizeof line, "fsync %s", path);
  note(line);
  return real(fd);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  char line[8300];
  snprintf(line, sizeof line, "rename %s %s", from, to);
  note(line);
  return real(from, to);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t n,
                        unsigned flags) {
  static ssize_t (*real)(int, off_t*, int, off_t*, size_t, unsigned);
  if (!real) real = (ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned))dlsym(RTLD_NEXT, "copy_file_range");
  note("copy_file_range");
  return real(in, in_offset, out, out_offset, n, flags);
}
