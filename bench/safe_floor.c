/* safe_floor: the least that a locked, checked, durable, all-or-nothing
 * run of kiromov must do to its files, written plainly in static C and
 * without reading a single schedule line. bench/ratios.sh times the
 * program against it on the same files.
 *
 *   safe_floor shift DIR IN          IN replaced by a new copy of itself
 *   safe_floor move DIR IN OUT [B]   IN's lines after its middle moved to
 *                                    the end of OUT; B: backups
 *   safe_floor batch DIR N [B]       move Fi.DAT to Gi.DAT in DIR, i = 1..N
 *
 * Every mode takes DIR's lock once (flock on the directory), and looks up,
 * once for each command, the record that a run which died would have left
 * beside the input. A shift then reads IN, writes and flushes the new copy
 * beside it, checks that IN is still the file it read (its identity and
 * its bytes), renames the copy over it and flushes DIR.
 *
 * A move, step by step:
 *   1. IN and OUT read whole (OUT may be missing);
 *   2. with B, IN.BAK and OUT.BAK made as hard links of the old files, each
 *      under a temporary name renamed over the old backup;
 *   3. the two new files written beside the old ones, and flushed;
 *   4. the old OUT kept under a second name (a hard link), so that a
 *      record can put it back;
 *   5. the undo record: about 80 bytes that name the files and hold the
 *      identities (device and inode) of the old input and of the old
 *      output, written and flushed;
 *   6. DIR flushed: the record, the new files' names and the second name
 *      are durable before any rename;
 *   7. the change check: IN and OUT read again and compared with step 1;
 *   8. OUT, then IN, renamed over by their new files;
 *   9. DIR flushed: both renames are durable before the record goes;
 *  10. the second name and the record removed.
 * That is three file flushes and two directory flushes per move.
 *
 * The record's data flush (step 5) is the floor's default because
 * kiromov's undo record carries the files' identities in its contents, not
 * in its name: the crash-state proof (tests/crash_states_test.cpp, the
 * table NEED_ROWS, in which every move needs UNDO_SYNC) shows that without
 * that flush a crash can leave a record whose contents the next run cannot
 * use. FLOOR_EMPTY_RECORD=1 in the environment makes the record an empty
 * marker whose name carries the old input's inode, with no data flush (two
 * file flushes per move): the least for a design that keeps the identities
 * in names. Its lookup stays the same single call, a stand-in: a name that
 * holds an inode number cannot be looked up without knowing the number. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { ROOM = 1 << 20, NAME_ROOM = 256 };

/* A file as it was read: its bytes, or missing. */
struct image {
  char *bytes;
  size_t size;
  int present;
  dev_t dev;
  ino_t ino;
  mode_t mode;
};

static int dir_fd = -1;
static int empty_record;
static char in_bytes[ROOM], out_bytes[ROOM], new_out[ROOM], again[ROOM];

static void fail(const char *what) {
  fprintf(stderr, "safe_floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void fail_because(const char *what, const char *why) {
  fprintf(stderr, "safe_floor: %s: %s\n", what, why);
  exit(1);
}

/* Reads NAME whole into BUFFER; a missing file gives present = 0. */
static void read_image(const char *name, char *buffer, struct image *image) {
  memset(image, 0, sizeof *image);
  image->bytes = buffer;
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    fail(name);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) fail(name);
  if (st.st_size >= ROOM) fail_because(name, "too large for the floor");
  /* One read for a file of known size; another only if it was short. */
  size_t want = (size_t)st.st_size + 1;
  for (;;) {
    ssize_t n = read(fd, buffer + image->size, ROOM - image->size);
    if (n < 0) fail(name);
    image->size += (size_t)n;
    if (n == 0 || image->size < want || image->size == ROOM) break;
  }
  if (image->size == ROOM) fail_because(name, "too large for the floor");
  close(fd);
  image->present = 1;
  image->dev = st.st_dev;
  image->ino = st.st_ino;
  image->mode = st.st_mode & 07777;
}

/* The change check: NAME is still the file that was read, with the same
 * bytes, or still missing. */
static void check_unchanged(const char *name, const struct image *was) {
  struct image now;
  read_image(name, again, &now);
  if (now.present != was->present) fail_because(name, "changed by another program");
  if (!was->present) return;
  if (now.dev != was->dev || now.ino != was->ino || now.size != was->size ||
      memcmp(now.bytes, was->bytes, was->size) != 0)
    fail_because(name, "changed by another program");
}

/* A new file NAME with the given bytes and mode, flushed to the disk. */
static void write_flushed(const char *name, const char *bytes, size_t size, mode_t mode) {
  int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail(name);
  if (mode != 0600 && fchmod(fd, mode) != 0) fail(name);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) fail(name);
    done += (size_t)n;
  }
  if (fsync(fd) != 0 || close(fd) != 0) fail(name);
}

static void flush_dir(void) {
  if (fsync(dir_fd) != 0) fail("flushing the directory");
}

static void name_of(char *to, const char *format, const char *name) {
  if (snprintf(to, NAME_ROOM, format, name) >= NAME_ROOM) fail_because(name, "name too long");
}

/* The record that a run which died would have left beside NAME: one
 * lookup. */
static void look_for_dead_run(const char *name) {
  char record[NAME_ROOM];
  name_of(record, ".%s.floor-undo", name);
  struct stat st;
  if (fstatat(dir_fd, record, &st, AT_SYMLINK_NOFOLLOW) == 0)
    fail_because(record, "a run that died left its record");
  if (errno != ENOENT) fail(record);
}

/* NAME.BAK as a second name of NAME's file: a hard link under a temporary
 * name, renamed over the old backup. */
static void back_up(const char *name) {
  char backup[NAME_ROOM], temporary[NAME_ROOM];
  const char *dot = strrchr(name, '.');
  size_t stem = dot ? (size_t)(dot - name) : strlen(name);
  if (stem + 5 > NAME_ROOM) fail_because(name, "name too long");
  memcpy(backup, name, stem);
  memcpy(backup + stem, ".BAK", 5);
  name_of(temporary, ".%s.floor-new", backup);
  if (linkat(dir_fd, name, dir_fd, temporary, 0) != 0) fail(temporary);
  if (renameat(dir_fd, temporary, dir_fd, backup) != 0) fail(backup);
}

/* The empty marker needs no data flush: its name is all it says. */
static void write_marker(const char *record) {
  int fd = openat(dir_fd, record, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || close(fd) != 0) fail(record);
}

/* The undo record, named in RECORD. */
static void write_record(const char *in, const char *out, const struct image *old_in,
                         const struct image *old_out, char *record) {
  if (empty_record) {
    char format[NAME_ROOM];
    snprintf(format, sizeof format, ".%%s.floor-undo-%llu", (unsigned long long)old_in->ino);
    name_of(record, format, in);
    write_marker(record);
    return;
  }
  name_of(record, ".%s.floor-undo", in);
  char text[NAME_ROOM];
  int n = snprintf(text, sizeof text, "FLOOR UNDO 1\n%s %llx:%llu %zu\n%s %llx:%llu %zu\nEND\n", in,
                   (unsigned long long)old_in->dev, (unsigned long long)old_in->ino, old_in->size,
                   out, (unsigned long long)old_out->dev, (unsigned long long)old_out->ino,
                   old_out->size);
  write_flushed(record, text, (size_t)n, 0600);
}

static void move(const char *in, const char *out, int backups) {
  struct image old_in, old_out;
  read_image(in, in_bytes, &old_in);
  if (!old_in.present) fail_because(in, "missing");
  read_image(out, out_bytes, &old_out);

  /* The first half of the input's lines stay, the rest move. */
  const char *middle = memchr(old_in.bytes + old_in.size / 2, '\n', old_in.size - old_in.size / 2);
  size_t kept = middle ? (size_t)(middle + 1 - old_in.bytes) : old_in.size;
  if (old_out.size + (old_in.size - kept) > ROOM) fail_because(out, "too large for the floor");
  memcpy(new_out, old_out.bytes, old_out.size);
  memcpy(new_out + old_out.size, old_in.bytes + kept, old_in.size - kept);

  if (backups) {
    back_up(in);
    if (old_out.present) back_up(out);
  }

  char new_in_name[NAME_ROOM], new_out_name[NAME_ROOM], old_out_name[NAME_ROOM];
  char record[NAME_ROOM];
  name_of(new_in_name, ".%s.floor-new", in);
  name_of(new_out_name, ".%s.floor-new", out);
  name_of(old_out_name, ".%s.floor-old", out);
  write_flushed(new_in_name, old_in.bytes, kept, old_in.mode);
  write_flushed(new_out_name, new_out, old_out.size + old_in.size - kept,
                old_out.present ? old_out.mode : old_in.mode);
  if (old_out.present && linkat(dir_fd, out, dir_fd, old_out_name, 0) != 0) fail(old_out_name);
  write_record(in, out, &old_in, &old_out, record);
  flush_dir();

  check_unchanged(in, &old_in);
  check_unchanged(out, &old_out);
  if (renameat(dir_fd, new_out_name, dir_fd, out) != 0) fail(out);
  if (renameat(dir_fd, new_in_name, dir_fd, in) != 0) fail(in);
  flush_dir();

  if (old_out.present && unlinkat(dir_fd, old_out_name, 0) != 0) fail(old_out_name);
  if (unlinkat(dir_fd, record, 0) != 0) fail(record);
}

static void shift(const char *in) {
  struct image old_in;
  read_image(in, in_bytes, &old_in);
  if (!old_in.present) fail_because(in, "missing");
  char new_name[NAME_ROOM];
  name_of(new_name, ".%s.floor-new", in);
  write_flushed(new_name, old_in.bytes, old_in.size, old_in.mode);
  check_unchanged(in, &old_in);
  if (renameat(dir_fd, new_name, dir_fd, in) != 0) fail(in);
  flush_dir();
}

static int usage(void) {
  fputs("usage: safe_floor shift DIR IN | move DIR IN OUT [B] | batch DIR N [B]\n", stderr);
  return 2;
}

int main(int argc, char **argv) {
  if (argc < 4) return usage();
  const char *mode = argv[1];
  const char *empty = getenv("FLOOR_EMPTY_RECORD");
  empty_record = empty && strcmp(empty, "1") == 0;
  dir_fd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) fail(argv[2]);
  if (flock(dir_fd, LOCK_EX) != 0) fail("locking the directory");

  if (strcmp(mode, "shift") == 0 && argc == 4) {
    look_for_dead_run(argv[3]);
    shift(argv[3]);
  } else if (strcmp(mode, "move") == 0 && (argc == 5 || argc == 6)) {
    look_for_dead_run(argv[3]);
    move(argv[3], argv[4], argc == 6);
  } else if (strcmp(mode, "batch") == 0 && (argc == 4 || argc == 5)) {
    int count = atoi(argv[3]);
    for (int i = 1; i <= count; ++i) {
      char in[32], out[32];
      snprintf(in, sizeof in, "F%d.DAT", i);
      snprintf(out, sizeof out, "G%d.DAT", i);
      look_for_dead_run(in); /* each command its own lookup */
      move(in, out, argc == 5);
    }
  } else {
    return usage();
  }
  return 0;
}
