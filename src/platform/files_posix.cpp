// Files on POSIX: their status, reading them whole, and the steps the
// write-back is built on (a new file written and flushed, renames, links,
// removals, the flush of their directory).
//
// Every failure that a primitive reports keeps its errno at the call that
// failed (last_error.h): the closing and removing that follow a failure
// change errno themselves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "descriptors_posix.h"
#include "host.h"
#include "host_paths_posix.h"
#include "last_error.h"
#include "read_whole.h"

namespace {

HostFileId id_of(const struct stat& st) {
  return HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The program never changes its user or group: each is asked for once.
uid_t effective_user() {
  static const uid_t uid = geteuid();
  return uid;
}

gid_t effective_group() {
  static const gid_t gid = getegid();
  return gid;
}

// Whether the permission bits let this process write the file: the owner's
// bit for its owner, the group's for a member, the others' for the rest;
// root may write any file with a write bit at all. A schedule file that its
// owner made read-only is thus left alone, whatever rename would allow.
bool bits_allow_writing(const struct stat& st) {
  const uid_t uid = effective_user();
  if (uid == 0) return (st.st_mode & 0222) != 0;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  bool member = st.st_gid == effective_group();
  if (!member) {
    int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<size_t>(count));
      count = getgroups(count, groups.data());
      for (int i = 0; i < count && !member; ++i)
        member = groups[static_cast<size_t>(i)] == st.st_gid;
    }
  }
  return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

// chmod and chown refused by a file system that has no such thing (FAT,
// some network shares): the file simply keeps what that file system gives.
bool unsupported_here(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EINVAL;
}

// What the system would answer for reading a file that is no plain file,
// which the host refuses before it is opened.
int not_plain_error(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; }

}  // namespace

// ---- Reading --------------------------------------------------------------

namespace {

HostFileStatus status_of(const struct stat& st) {
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  status.kind = S_ISREG(st.st_mode) ? HOST_FILE_REGULAR : HOST_FILE_OTHER;
  status.size = static_cast<int64_t>(st.st_size);
  status.id = id_of(st);
  status.writable = bits_allow_writing(st);
  status.links = static_cast<uint32_t>(st.st_nlink);
  if (S_ISREG(st.st_mode)) {
    status.like = HostFileLike{true, static_cast<uint32_t>(st.st_mode & 07777),
                               static_cast<uint32_t>(st.st_uid), static_cast<uint32_t>(st.st_gid)};
  }
  return status;
}

}  // namespace

HostFileStatus host_file_status(const std::string& path) {
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (path.empty()) return status;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      keep_last_error(errno);
      status.kind = HOST_FILE_UNKNOWN;
    }
    return status;
  }
  return status_of(st);
}

namespace {

// Only a plain file is opened: a pipe would block the open, a device would
// never end. O_NONBLOCK keeps a pipe put in the file's place after the
// check from blocking too; the descriptor's own status then decides. The
// descriptor, or -1 with status saying why; st is the open file's status.
int open_plain(const std::string& path, bool status_read, struct stat& st, HostReadStatus& status) {
  status = HOST_READ_NOT_FOUND;
  if (path.empty()) {  // a drive the host does not know
    keep_last_error(ENOENT);
    return -1;
  }
  if (!status_read && stat(path.c_str(), &st) != 0) {
    keep_last_error(errno);
    if (errno != ENOENT && errno != ENOTDIR) status = HOST_READ_UNREADABLE;
    return -1;
  }
  if (!status_read && !S_ISREG(st.st_mode)) {
    keep_last_error(not_plain_error(st));
    status = HOST_READ_NOT_REGULAR;
    return -1;
  }
  status = HOST_READ_UNREADABLE;
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    keep_last_error(errno);
    if (errno == ENOENT) status = HOST_READ_NOT_FOUND;
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    keep_last_error(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    keep_last_error(not_plain_error(st));
    status = HOST_READ_NOT_REGULAR;
    close(fd);
    return -1;
  }
  status = HOST_READ_OK;
  return fd;
}

// A read for read_whole and holds_exactly; a failure is kept as it
// happens, before the descriptor is closed.
long read_keeping_error(int fd, char* buffer, size_t room) {
  long n = read_retrying(fd, buffer, room);
  if (n < 0) keep_last_error(errno);
  return n;
}

}  // namespace

namespace {

// The bytes of the plain file open at fd, whose status is st, into result.
void read_open_file(int fd, size_t limit, const struct stat& st, HostFileRead& result) {
  // The room read_whole gives the file, made ready before the read.
  size_t want = whole_read_room(limit, static_cast<size_t>(st.st_size));
  result.bytes.reserve(want);
  host_prefault(result.bytes.data(), want);
  bool read_all =
      read_whole(result.bytes, limit, static_cast<size_t>(st.st_size),
                 [fd](char* buffer, size_t room) { return read_keeping_error(fd, buffer, room); });
  result.status = read_all ? HOST_READ_OK : HOST_READ_UNREADABLE;
}

}  // namespace

HostFileRead host_read_file(const std::string& path, size_t limit, bool status_read) {
  HostFileRead result{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  struct stat st;
  int fd = open_plain(path, status_read, st, result.status);
  if (fd < 0) return result;
  result.id = id_of(st);
  read_open_file(fd, limit, st, result);
  close(fd);
  return result;
}

HostFileRead host_read_status(const std::string& path, size_t limit, HostFileStatus& status) {
  HostFileRead result{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  status = HostFileStatus{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (path.empty()) return result;
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) != 0) {
    keep_last_error(errno);
    close(fd);
    status = host_file_status(path);
    result.status = HOST_READ_UNREADABLE;
    return result;
  }
  if (fd < 0) {
    // Told apart as a status and a read would tell it: a file that is not
    // there, one whose status cannot be read, one that is no plain file,
    // and a plain file that cannot be opened.
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return result;
    if (stat(path.c_str(), &st) != 0) {
      keep_last_error(errno);
      if (errno != ENOENT && errno != ENOTDIR) status.kind = HOST_FILE_UNKNOWN;
      return result;
    }
    status = status_of(st);
    keep_last_error(S_ISREG(st.st_mode) ? error : not_plain_error(st));
    result.status = S_ISREG(st.st_mode) ? HOST_READ_UNREADABLE : HOST_READ_NOT_REGULAR;
    return result;
  }
  status = status_of(st);
  result.id = id_of(st);
  if (!S_ISREG(st.st_mode)) {
    keep_last_error(not_plain_error(st));
    result.status = HOST_READ_NOT_REGULAR;
  } else if (static_cast<uint64_t>(st.st_size) <= limit) {
    read_open_file(fd, limit, st, result);
  } else {
    result.status = HOST_READ_UNREADABLE;  // too large to be read
  }
  close(fd);
  return result;
}

namespace {

// Whether the file whose status a look has just read (looked false: the
// status could not be read, and errno says why) is the plain file id and
// holds exactly bytes, read with read_some.
template <typename ReadSome>
bool holds_as_read(bool looked, const struct stat& st, HostFileId id, const std::string& bytes,
                   ReadSome read_some, char* spare, size_t spare_size) {
  if (!looked) {
    keep_last_error(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    keep_last_error(not_plain_error(st));
    return false;
  }
  HostFileId now = id_of(st);
  return now.device == id.device && now.file == id.file &&
         static_cast<size_t>(st.st_size) == bytes.size() &&
         holds_exactly(bytes, read_some, spare, spare_size);
}

}  // namespace

bool host_file_holds(const std::string& path, HostFileId id, const std::string& bytes, char* spare,
                     size_t spare_size, HostHeldFile* keep) {
  if (keep) host_release_file(*keep);
  if (path.empty()) return false;
  // A second look at a file the run has read as a plain file, so no status
  // first: O_NONBLOCK keeps a pipe put in its place from blocking the open,
  // and the descriptor's own status turns away whatever is no plain file.
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    keep_last_error(errno);
    return false;
  }
  struct stat st;
  bool looked = fstat(fd, &st) == 0;
  bool holds = holds_as_read(
      looked, st, id, bytes,
      [fd](char* buffer, size_t room) { return read_keeping_error(fd, buffer, room); }, spare,
      spare_size);
  if (holds && keep) {
    keep->handle = fd;
    keep->id = id;
    return true;
  }
  close(fd);
  return holds;
}

bool host_held_file_holds(HostHeldFile& held, const std::string& path, HostFileId id,
                          const std::string& bytes, char* spare, size_t spare_size) {
  if (held.handle < 0) return host_file_holds(path, id, bytes, spare, spare_size);
  // The name's file now, as an open of path would find it: the held one,
  // or another program's put in its place. Only the held one is read.
  const int fd = static_cast<int>(held.handle);
  struct stat st;
  bool looked = !path.empty() && stat(path.c_str(), &st) == 0;
  if (path.empty()) errno = ENOENT;
  off_t offset = 0;
  bool holds = held.id.device == id.device && held.id.file == id.file &&
               holds_as_read(
                   looked, st, id, bytes,
                   [fd, &offset](char* buffer, size_t room) {
                     long n = pread_retrying(fd, buffer, room, offset);
                     if (n < 0) keep_last_error(errno);
                     if (n > 0) offset += n;
                     return n;
                   },
                   spare, spare_size);
  host_release_file(held);
  return holds;
}

void host_release_file(HostHeldFile& held) {
  if (held.handle >= 0) close(static_cast<int>(held.handle));
  held = HostHeldFile();
}

// ---- Writing --------------------------------------------------------------

namespace {

// Every file written is flushed soon after, often together with others:
// its bytes set off for the disk now, so that the flushes of several files
// wait for their writes side by side, not one after the other. Only Linux
// has the call; elsewhere the flush does it all.
void start_writeback(int fd) {
#if defined(__linux__)
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

}  // namespace

namespace {

// The group a file made in dir gets: the directory's own where it passes
// its group on (set-group-ID), else the process's. Looked up once for each
// directory.
gid_t group_made_in(const std::string& dir) {
  static std::vector<std::pair<std::string, gid_t>> known;
  for (const auto& entry : known) {
    if (entry.first == dir) return entry.second;
  }
  struct stat st;
  gid_t group =
      stat(dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID) ? st.st_gid : effective_group();
  known.emplace_back(dir, group);
  return group;
}

}  // namespace

HostCreateStatus host_create_file(const std::string& path, const std::string& like,
                                  HostNewFile& file, const HostFileLike& like_now) {
  file = HostNewFile();
  if (path.empty()) {
    keep_last_error(ENOENT);
    return HOST_CREATE_FAILED;
  }
  struct stat st;
  bool has_like = !like.empty();
  if (has_like && like_now.known) {
    // Only what the lines below take of it.
    st.st_mode = static_cast<mode_t>(S_IFREG | like_now.bits);
    st.st_uid = static_cast<uid_t>(like_now.owner);
    st.st_gid = static_cast<gid_t>(like_now.group);
  } else if (has_like && stat(like.c_str(), &st) != 0) {
    keep_last_error(errno);
    return HOST_CREATE_FAILED;
  }
  if (has_like && !S_ISREG(st.st_mode)) {
    keep_last_error(EINVAL);
    return HOST_CREATE_FAILED;
  }
  // Without a file to take after, the new file gets the bits any new file
  // gets, from the open itself. With one, no one may open the new file
  // before it is as that file was (a descriptor opened then would read
  // what is written later):
  //   - a file of another owner, or one whose group may do more than
  //     everyone and that would not get that file's group anyway, is made
  //     private, then given that file's owner, and only then its bits;
  //   - any other is made with its bits at once (its group can do nothing
  //     that everyone cannot), then given that file's group if it got
  //     another. A mask or a default ACL may take bits away: the status
  //     of the new file shows it, and they are put back.
  const mode_t bits = has_like ? st.st_mode & 07777 : 0;
  const bool group_as_others = (((bits >> 3) & 07) & ~(bits & 07)) == 0;
  const bool private_first =
      has_like && (st.st_uid != effective_user() ||
                   (!group_as_others && st.st_gid != group_made_in(directory_of(path))));
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                         !has_like       ? 0666
                         : private_first ? 0600
                                         : bits);
  if (fd < 0) {
    keep_last_error(errno);
    return errno == EEXIST ? HOST_CREATE_EXISTS : HOST_CREATE_FAILED;
  }
  file.path = path;
  file.handle = fd;
  if (!has_like) return HOST_CREATED;
  // The owner before the bits: changing it may clear set-user-ID bits that
  // fchmod then puts back. Only a privileged process can give a file away
  // (a member of the group can give it the group), so a failure leaves
  // the new file with what this process gave it.
  bool owner_changed = false;
  if (private_first) {
    int ignored = fchown(fd, st.st_uid, st.st_gid);
    (void)ignored;
    owner_changed = true;
  }
  struct stat made;
  file.id_known = fstat(fd, &made) == 0;
  if (file.id_known) file.id = id_of(made);
  if (!private_first && (!file.id_known || made.st_gid != st.st_gid)) {
    int ignored = fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    (void)ignored;
    owner_changed = true;
  }
  bool bits_right = !owner_changed && file.id_known && (made.st_mode & 07777) == bits;
  if (!bits_right && fchmod(fd, bits) != 0 && !unsupported_here(errno)) {
    keep_last_error(errno);
    host_close_file(file);
    unlink(path.c_str());
    file.path.clear();
    return HOST_CREATE_FAILED;
  }
  return HOST_CREATED;
}

bool host_write_file(HostNewFile& file, const void* data, size_t size) {
  if (file.handle < 0) {
    keep_last_error(EBADF);
    return false;
  }
  if (!write_all(static_cast<int>(file.handle), data, size)) {
    keep_last_error(errno);
    return false;
  }
  start_writeback(static_cast<int>(file.handle));
  return true;
}

bool host_flush_close(HostNewFile& file) {
  if (file.handle < 0) {
    keep_last_error(EBADF);
    return false;
  }
  bool synced = fsync_retrying(static_cast<int>(file.handle));
  int sync_error = errno;
  // Not retried on EINTR: Linux has released the descriptor by then.
  bool closed = close(static_cast<int>(file.handle)) == 0;
  int close_error = errno;
  file.handle = -1;
  if (!synced || !closed) {
    keep_last_error(synced ? close_error : sync_error);
    return false;
  }
  return true;
}

void host_close_file(HostNewFile& file) {
  if (file.handle >= 0) close(static_cast<int>(file.handle));
  file.handle = -1;
}

bool host_rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) {
    keep_last_error(ENOENT);
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  keep_last_error(errno);
  return false;
}

namespace {

// Errors that say the file system, or the kernel, has no such rename.
bool no_such_rename(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

HostSwapStatus rename_with(const std::string& from, const std::string& to, unsigned flags,
                           int changed_error) {
  if (from.empty() || to.empty()) {
    keep_last_error(ENOENT);
    return HOST_SWAP_FAILED;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return HOST_SWAPPED;
  int error = errno;
  keep_last_error(error);
  if (no_such_rename(error)) return HOST_SWAP_UNSUPPORTED;
  return error == changed_error ? HOST_SWAP_CHANGED : HOST_SWAP_FAILED;
}

}  // namespace

bool host_may_create(const std::string& path) {
  if (path.empty()) return false;
  // The effective ids decide, as they do for the create itself; a file
  // system mounted read-only answers EROFS here too.
  return faccessat(AT_FDCWD, directory_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

HostSwapStatus host_exchange(const std::string& from, const std::string& to) {
  return rename_with(from, to, RENAME_EXCHANGE, ENOENT);
}

HostSwapStatus host_rename_new(const std::string& from, const std::string& to) {
  return rename_with(from, to, RENAME_NOREPLACE, EEXIST);
}

bool host_remove(const std::string& path) {
  if (path.empty()) return true;  // a drive the host does not know holds no file
  if (unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return true;
  keep_last_error(errno);
  return false;
}

bool host_link(const std::string& existing, const std::string& to) {
  if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  keep_last_error(errno);
  return false;
}

// A file system that cannot sync a directory has already done what it
// can, so failures are of no consequence, and no failure is kept. The
// caller's lock of the directory holds it open already; only without one
// is it opened here.
void host_flush_directory(const std::string& path, const HostLock* held) {
  if (held && held->handle >= 0) {
    fsync_retrying(static_cast<int>(held->handle));
    return;
  }
  int fd = open_retrying(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  close(fd);
}
