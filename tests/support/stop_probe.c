/* Preloaded into the program by a test: stops the whole process (SIGSTOP) at one chosen
   moment of its life, so that the test can kill it or interrupt it exactly there.
   QM_STOP_AT is "<before|after> <call> <text>" (the text may hold blanks): the first call of that name (rename,
   remove, mkdtemp, fsync) whose path holds <text> stops the process before or after the
   real call; a <text> ending in "$" must end the path. For rename the path is the source,
   for fsync the file's own path. Later calls run on untouched. With QM_STOP_RAISE (a signal
   number) the stopped thread raises that signal itself once it goes on: a signal sent to the
   whole process reaches whichever thread the kernel picks, which in a program with several
   threads may take it only after the stopped one has gone on past the moment. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int done;

static int matches(const char* call, const char* when, const char* path) {
  const char* at = getenv("QM_STOP_AT");
  char want_when[16], want_call[16], text[4096];
  int rest = 0;
  if (done || !at || !path || sscanf(at, "%15s %15s %n", want_when, want_call, &rest) != 2 || rest == 0) return 0;
  snprintf(text, sizeof text, "%s", at + rest);
  if (strcmp(want_when, when) != 0 || strcmp(want_call, call) != 0) return 0;
  size_t n = strlen(text);
  if (n > 0 && text[n - 1] == '$') {
    text[--n] = '\0';
    size_t len = strlen(path);
    return len >= n && strcmp(path + len - n, text) == 0;
  }
  return strstr(path, text) != NULL;
}

static void stop_if(const char* call, const char* when, const char* path) {
  if (!matches(call, when, path)) return;
  done = 1;
  raise(SIGSTOP);
  const char* then = getenv("QM_STOP_RAISE");
  if (then) raise(atoi(then));
}

typedef int (*path_call)(const char*);
typedef int (*rename_call)(const char*, const char*);
typedef char* (*mkdtemp_call)(char*);
typedef int (*fd_call)(int);

#define REAL(name, type) \
  static type real; \
  if (!real) real = (type)dlsym(RTLD_NEXT, name)

int rename(const char* from, const char* to) {
  REAL("rename", rename_call);
  stop_if("rename", "before", from);
  int rc = real(from, to);
  stop_if("rename", "after", from);
  return rc;
}

int remove(const char* path) {
  REAL("remove", path_call);
  stop_if("remove", "before", path);
  int rc = real(path);
  stop_if("remove", "after", path);
  return rc;
}

char* mkdtemp(char* pattern) {
  REAL("mkdtemp", mkdtemp_call);
  char* made = real(pattern);
  stop_if("mkdtemp", "after", made);
  return made;
}

int fsync(int fd) {
  REAL("fsync", fd_call);
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  stop_if("fsync", "before", path);
  int rc = real(fd);
  stop_if("fsync", "after", path);
  return rc;
}
