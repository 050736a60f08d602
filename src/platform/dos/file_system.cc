// DOS file services on the host: opening and measuring files through the path resolver.
#include "platform/dos/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/dos/host_error.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

namespace {

// open(2), made again when a signal interrupted it. An open for reading may wait on the disc
// (a pipe opens once it has a writer): a stop breaks it off (RetryUnlessStopped).
int OpenRetried(const std::string& host_path, int flags) {
  const auto call = [&] { return open(host_path.c_str(), flags, 0644); };
  return (flags & O_ACCMODE) == O_RDONLY ? RetryUnlessStopped(call) : RetryInterrupted(call);
}

int AccessFlags(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      break;
  }
  return O_RDWR;
}

// The file system types of CDs and DVDs (statfs(2) f_type).
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

// Whether the host path `path` is `dir` or lies below it, by their names.
bool IsWithinDir(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  return path.size() == dir.size() || dir.ends_with('/') || path[dir.size()] == '/';
}

// Whether `host` (or, when it is missing, the nearest directory above it) is on a CD or DVD
// file system.
bool OnDiscFileSystem(std::string host) {
  for (;;) {
    struct statfs st {};
    if (statfs(host.c_str(), &st) == 0) {
      return static_cast<long>(st.f_type) == kIso9660Magic ||
             static_cast<long>(st.f_type) == kUdfMagic;
    }
    const std::size_t slash = host.rfind('/');
    if (slash == std::string::npos || host.size() <= 1) return false;
    host.resize(slash == 0 ? 1 : slash);
  }
}

// Whether a host directory is still there (used only on the failure path).
bool DirectoryExists(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FileSystem::FileSystem(DriveTable drives, std::string current_dir)
    : resolver_(std::move(drives), std::move(current_dir)),
      ahead_(std::make_unique<StatAhead>(DefaultStatThreads())) {}

void FileSystem::SetMeasureThreads(unsigned threads) {
  ahead_ = std::make_unique<StatAhead>(threads);
}

bool FileSystem::WantsNamesAhead(std::size_t& room, bool& again) {
  if (ahead_->threads() == 0) return false;
  if (!measured_on_host_ || resolver_.listings_changed() != measured_at_ ||
      measured_.dir.listing == nullptr) {
    ahead_->End();
    return false;
  }
  if (measured_.dir.host == not_ahead_) return false;
  // Names handed for another directory (the file measured last had a directory in its
  // name) are dropped. Once nothing is ahead, the names from the reader's place on are
  // wanted again, even those handed before.
  if (ahead_->directory() != measured_.dir.host) ahead_->End();
  again = ahead_->directory().empty();
  room = StatAhead::kSlots - ahead_->ahead();
  return ahead_->ahead() < StatAhead::kSlots / 2;
}

void FileSystem::EndMeasureAhead() {
  ahead_->End();
  not_ahead_.clear();
  looked_ahead_ = TextInput();
}

void FileSystem::MeasureAheadFromListing(std::string_view dos_path, const LineNames& file_names) {
  if (looked_ahead_.IsOpen() && looked_ahead_.file_.dos_path() == dos_path &&
      !ahead_->directory().empty() && ahead_at_ == resolver_.listings_changed()) {
    return;
  }
  looked_ahead_ = TextInput();
  if (ahead_->threads() == 0) return;
  ahead_->End();
  not_ahead_.clear();
  try {
    resolver_.ResolveInto(dos_path, measured_);
  } catch (const DosError&) {
    measured_on_host_ = false;
    return;
  }
  measured_on_host_ = measured_.image == nullptr && measured_.dir.listing != nullptr;
  measured_at_ = resolver_.listings_changed();
  // A regular file only, opened without waiting: a pipe by the listing's name must not
  // hold the reader up.
  if (!measured_on_host_ || !measured_.exists || measured_.bad_name ||
      (measured_.type != DT_REG && measured_.type != DT_UNKNOWN) ||
      measured_.dir.listing->handle.get() < 0) {
    return;
  }
  const int fd = RetryInterrupted([&] {
    return openat(measured_.dir.listing->handle.get(), measured_.name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) return;
  TextInput listing(
      Descriptor(fd, Access::kRead, std::string(dos_path), measured_.host_path, &unseen_));
  // Of a kind its directory did not tell, it is asked: only a regular file is read.
  struct stat st {};
  if (measured_.type == DT_UNKNOWN && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return;
  std::vector<std::string_view> names;
  try {
    if (!listing.AtEnd()) {
      listing.PeekLines([&](std::string_view line) {
        if (names.size() == StatAhead::kSlots) return false;
        file_names(line, names);
        return true;
      });
    }
  } catch (const DosError&) {
    return;  // the listing closes with its Descriptor
  }
  // The names point into the listing's buffer, which moves along with it.
  looked_ahead_ = std::move(listing);
  MeasureAhead(names);
}

void FileSystem::MeasureAhead(std::span<const std::string_view> names) {
  const Resolved& last = measured_;
  if (ahead_->directory() != last.dir.host) {
    if (!ahead_->Begin(last.dir.listing->handle.Share(), last.dir.host)) {
      not_ahead_ = last.dir.host;  // not tried again in this area
      return;
    }
    ahead_at_ = measured_at_;
  }
  // Only a plain name of the directory, as it is listed: a file or a name of unknown kind.
  // In a directory whose names were not read, the name itself: what a thread finds by it is
  // the name's own file. Empty for any other name, which holds its place.
  const auto real_of = [&](std::string_view name) {
    std::string_view real;
    // A plain loop: find_first_of looks each byte up in the set with a call of its own.
    for (const char c : name) {
      if (c == '\\' || c == '/' || c == ':') return real;
    }
    unsigned char type = DT_UNKNOWN;
    if (last.dir.listing->unread) {
      real = name;
    } else if (const auto found = last.dir.listing->Find(name, &type)) {
      if (type == DT_REG || type == DT_UNKNOWN) real = *found;
    }
    return real;
  };
  if (!last.dir.listing->unread) last.dir.listing->Prefetch(names);
  for (const std::string_view name : names) {
    if (!ahead_->Add(real_of(name), name)) break;
  }
  ahead_->Publish();
}

// A failure that may come from a stale cache (the file or its directory gone behind our
// back) is retried once after forgetting every listing.
Descriptor FileSystem::Open(std::string_view dos_path, int flags, bool creating, Access access) {
  faults_.Check(FileOp::kOpen, dos_path);
  return OpenSeen(dos_path, flags, creating, access);
}

Descriptor FileSystem::OpenSeen(std::string_view dos_path, int flags, bool creating,
                                Access access) {
  for (int attempt = 0;; ++attempt) {
    const Resolved resolved = resolver_.Resolve(dos_path, (flags & O_CREAT) != 0);
    if (resolved.bad_name) {
      throw DosError(dos_code::kBadFileName, std::string(dos_path), resolved.host_path);
    }
    if (resolved.name.empty()) {
      throw DosError(dos_code::kPathFileAccessError, std::string(dos_path), resolved.host_path);
    }
    if (resolved.image != nullptr) return OpenOnImage(resolved, dos_path, flags, creating);
    // An existing file is opened without O_CREAT, so read-only media accept the open.
    const int open_flags = (resolved.exists ? flags & ~O_CREAT : flags) | O_CLOEXEC;
    // No link is followed at first. A link met is followed only when it leads inside the
    // drive (StatInside throws otherwise).
    int fd = OpenRetried(resolved.host_path, open_flags | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 && errno == ELOOP && resolved.exists) {
      bool is_link = false;
      resolver_.StatInside(resolved, dos_path, st, is_link);
      fd = OpenRetried(resolved.host_path, open_flags);
    }
    if (fd >= 0) {
      if (!resolved.exists) resolver_.NoteCreated(resolved);
      // A directory is no file to DOS. Only an open for reading of a name that was there can
      // be one (the host refuses a directory to an open for writing or a create), and not
      // one that its directory listed as a regular file.
      const bool may_be_directory =
          resolved.exists && (open_flags & O_ACCMODE) == O_RDONLY && resolved.type != DT_REG;
      if (may_be_directory && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        throw DosError(dos_code::kPathFileAccessError, std::string(dos_path), resolved.host_path);
      }
      return Descriptor(fd, access, std::string(dos_path), resolved.host_path, &faults_);
    }
    const int err = errno;
    if ((err == ENOENT || err == ENOTDIR) && attempt == 0 &&
        (resolved.exists || !DirectoryExists(resolved.dir.host))) {
      resolver_.Forget();
      continue;
    }
    int code = DosCodeForHostError(err, FileOp::kOpen);
    if (err == ENOENT && creating) code = dos_code::kPathNotFound;
    throw DosError(code, std::string(dos_path), resolved.host_path);
  }
}

// A disc image is read-only media: what a CD-ROM drive refuses (a create, an open for
// writing) is refused with its code, and nothing reaches the image file.
Descriptor FileSystem::OpenOnImage(const Resolved& resolved, std::string_view dos_path, int flags,
                                   bool creating) {
  const auto fail = [&](int code) {
    throw DosError(code, std::string(dos_path), resolved.host_path);
  };
  if (!resolved.exists) fail(creating ? dos_code::kPathFileAccessError : dos_code::kFileNotFound);
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0 || resolved.entry.directory) {
    fail(dos_code::kPathFileAccessError);
  }
  try {
    const IsoVolume& volume = resolved.image->volume();
    volume.CheckExtent(resolved.entry);
    return Descriptor(&volume, resolved.entry, std::string(dos_path), resolved.host_path, &faults_);
  } catch (const ImageError& error) {
    ThrowImageError(error, dos_path, resolved.host_path);
  }
}

TextInput FileSystem::OpenTextInput(std::string_view dos_path) {
  TextInput ahead = std::move(looked_ahead_);  // taken over here, or closed
  faults_.Check(FileOp::kOpen, dos_path);
  if (ahead.IsOpen() && ahead.file_.dos_path() == dos_path) {
    const Resolved resolved = resolver_.Resolve(dos_path);
    if (resolved.exists && !resolved.bad_name && resolved.image == nullptr &&
        (resolved.type == DT_REG || resolved.type == DT_UNKNOWN) &&
        resolved.host_path == ahead.file_.host_path()) {
      // The lines looked at are not given to PeekLines again: their names are ahead.
      ahead.file_.SeenBy(&faults_);
      return ahead;
    }
  }
  return TextInput(OpenSeen(dos_path, O_RDONLY, false, Access::kRead));
}

TextOutput FileSystem::OpenTextOutput(std::string_view dos_path) {
  return TextOutput(Open(dos_path, O_WRONLY | O_CREAT | O_TRUNC, true, Access::kWrite));
}

// Sharing is accepted and ignored: the host has no DOS sharing modes, and nothing else on
// the machine is expected to hold these files.
RecordFile FileSystem::OpenRecordFile(std::string_view dos_path, std::size_t record_length,
                                      Access access, Sharing /*sharing*/) {
  return RecordFile(Open(dos_path, AccessFlags(access) | O_CREAT, true, access), record_length);
}

ByteStream FileSystem::OpenByteStream(std::string_view dos_path, Access access,
                                      Sharing /*sharing*/) {
  return ByteStream(Open(dos_path, AccessFlags(access) | O_CREAT, true, access));
}

std::optional<std::int64_t> FileSystem::MeasureLength(std::string_view dos_path) {
  return Measure(dos_path, false);
}

std::optional<std::int64_t> FileSystem::MeasureBeforeCreate(std::string_view dos_path) {
  return Measure(dos_path, true);
}

std::optional<std::int64_t> FileSystem::Measure(std::string_view dos_path, bool for_create) {
  faults_.Check(FileOp::kMeasure, dos_path);
  // A name of the directory ahead that a thread found there as a regular file, handed as
  // it is listed and as the path names it: the file the name resolves to. In a directory
  // not read, the thread asked for that very name, and an exact match comes first; in one
  // read, the name handed is the one the listing, unchanged since, gave for it. Its length
  // is taken without looking the name up.
  if (!ahead_->directory().empty() && ahead_at_ == resolver_.listings_changed()) {
    const PathResolver::LastDir last = resolver_.LastDirOf(dos_path);
    if (last.host != nullptr && *last.host == ahead_->directory()) {
      if (const auto length = ahead_->TakeListed(last.name)) {
        // Measured in that directory, as far as what is wanted ahead goes.
        if (measured_.dir.host != *last.host) measured_.dir.host = *last.host;
        measured_.dir.listing = last.listing;
        measured_on_host_ = true;
        measured_at_ = resolver_.listings_changed();
        return length;
      }
    }
  }
  Resolved& resolved = measured_;
  measured_on_host_ = false;
  for (int attempt = 0;; ++attempt) {
    resolver_.ResolveInto(dos_path, resolved, for_create);
    if (resolved.image == nullptr && resolved.dir.listing != nullptr) {
      measured_on_host_ = true;
      measured_at_ = resolver_.listings_changed();
    }
    if (resolved.bad_name || resolved.name.empty() || !resolved.exists) return std::nullopt;
    if (measured_on_host_) {
      // Measured ahead in this very directory, its listing unchanged since: a regular file's
      // length is taken; anything else is measured here.
      if (attempt == 0 && !ahead_->directory().empty()) {
        if (ahead_at_ != measured_at_) {
          ahead_->End();
        } else if (ahead_->directory() == resolved.dir.host) {
          if (const auto length = ahead_->Take(resolved.name)) return length;
        }
      }
    }
    if (resolved.image != nullptr) {
      if (resolved.entry.directory) return std::nullopt;
      try {
        resolved.image->volume().CheckExtent(resolved.entry);
      } catch (const ImageError& error) {
        ThrowImageError(error, dos_path, resolved.host_path);
      }
      return resolved.entry.size;
    }
    // Found by asking the host for it: its status then is the one a measure would give,
    // unless it is a link, which is followed inside the drive.
    if (resolved.statted && !S_ISLNK(resolved.st.st_mode)) {
      if (!S_ISREG(resolved.st.st_mode)) return std::nullopt;
      return static_cast<std::int64_t>(resolved.st.st_size);
    }
    struct stat st {};
    bool is_link = false;
    if (resolver_.StatInside(resolved, dos_path, st, is_link, /*by_handle=*/true) == 0) {
      if (!S_ISREG(st.st_mode)) return std::nullopt;
      return static_cast<std::int64_t>(st.st_size);
    }
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      if (attempt > 0) return std::nullopt;
      resolver_.Forget();  // listed but gone: the listing is stale
      continue;
    }
    ThrowHostError(err, FileOp::kRead, dos_path, resolved.host_path);
  }
}

std::string FileSystem::HostPath(std::string_view dos_path) {
  const Resolved resolved = resolver_.Resolve(dos_path);
  if (resolved.bad_name) {
    throw DosError(dos_code::kBadFileName, std::string(dos_path), resolved.host_path);
  }
  return resolved.host_path;
}

// Only the final name needs looking at: a link on the way to it was already held to the
// drive when its directory was resolved.
std::string FileSystem::HostPathInside(std::string_view dos_path) {
  const Resolved resolved = resolver_.Resolve(dos_path);
  if (resolved.bad_name) {
    throw DosError(dos_code::kBadFileName, std::string(dos_path), resolved.host_path);
  }
  if (resolved.image == nullptr && resolved.exists) {
    struct stat st {};
    bool is_link = false;
    resolver_.StatInside(resolved, dos_path, st, is_link);
  }
  return resolved.host_path;
}

void FileSystem::ListDirectory(std::string_view dos_path,
                               const std::function<void(std::string_view name)>& each) {
  faults_.Check(FileOp::kOpen, dos_path);
  faults_.Check(FileOp::kRead, dos_path);
  // The directory's listing, which the lookups in it share: read once for both when it is
  // not read yet or changed since. A directory the resolver cannot list is read here, and
  // fails here with its own code.
  const DirListing* listing = nullptr;
  try {
    listing = resolver_.ListingToList(dos_path);
  } catch (const DosError&) {
  }
  if (listing != nullptr) {
    // The listing holds no "." and "..": they come first, as a read of the host gives them.
    each(".");
    each("..");
    listing->ForEachName(each);
    return;
  }
  const std::string host = HostPath(dos_path);
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) ThrowHostError(errno, FileOp::kOpen, dos_path, host);
  int err = 0;
  try {
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        err = errno;
        break;
      }
      each(entry->d_name);
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  if (err != 0) ThrowHostError(err, FileOp::kRead, dos_path, host);
}

void FileSystem::RequireWritableDirectory(std::string_view dos_path) {
  const std::string host = HostPathInside(dos_path);
  struct stat st {};
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw DosError(dos_code::kPathNotFound, std::string(dos_path), host);
  }
  if (access(host.c_str(), W_OK | X_OK) != 0) {
    throw DosError(dos_code::kPathFileAccessError, std::string(dos_path), host);
  }
}

bool FileSystem::LiesOnDisc(std::string_view dos_path, char cd_drive) {
  const Resolved resolved = resolver_.Resolve(dos_path);
  if (resolved.image != nullptr) return true;
  // The drive that holds the board's own directory is a disk the board is written on: a
  // disc's files copied there are imported from it as from a disc, and it stays writable.
  const char cd = static_cast<char>(UpperCp850(static_cast<std::uint8_t>(cd_drive)));
  if (cd != 0 && drives().DriveHolding(resolver_.current_dir()) == cd) {
    return OnDiscFileSystem(resolved.host_path);
  }
  for (const auto& [letter, dir] : drives().drives()) {
    if (letter == cd && IsWithinDir(resolved.host_path, dir)) return true;
  }
  return OnDiscFileSystem(resolved.host_path);
}

// Removes and renames change a directory behind the cached listings: they are forgotten.
void FileSystem::Remove(std::string_view dos_path) {
  faults_.Check(FileOp::kRemove, dos_path);
  const Resolved resolved = resolver_.Resolve(dos_path);
  if (resolved.bad_name) {
    throw DosError(dos_code::kBadFileName, std::string(dos_path), resolved.host_path);
  }
  if (!resolved.exists) {
    throw DosError(dos_code::kFileNotFound, std::string(dos_path), resolved.host_path);
  }
  const int failed = unlink(resolved.host_path.c_str());
  const int err = errno;
  // A file gone changes its directory's listing only; any other name (a link, a name of
  // unknown kind) may lead on to directories resolved through it.
  if (resolved.type == DT_REG) {
    resolver_.ForgetListing(resolved.dir.host);
  } else {
    resolver_.Forget();
  }
  if (failed != 0) ThrowHostError(err, FileOp::kWrite, dos_path, resolved.host_path);
}

void FileSystem::Rename(std::string_view from, std::string_view to) {
  faults_.Check(FileOp::kRename, from);
  const Resolved source = resolver_.Resolve(from);
  const Resolved target = resolver_.Resolve(to);
  if (source.bad_name || target.bad_name) {
    throw DosError(dos_code::kBadFileName, std::string(source.bad_name ? from : to));
  }
  if (!source.exists) throw DosError(dos_code::kFileNotFound, std::string(from), source.host_path);
  const int failed = rename(source.host_path.c_str(), target.host_path.c_str());
  const int err = errno;
  // A file renamed changes the listings of its two directories only (see Remove).
  if (source.type == DT_REG && (!target.exists || target.type == DT_REG)) {
    resolver_.ForgetListing(source.dir.host);
    resolver_.ForgetListing(target.dir.host);
  } else {
    resolver_.Forget();
  }
  if (failed != 0) ThrowHostError(err, FileOp::kWrite, to, target.host_path);
}

std::optional<BoardHold> FileSystem::HoldCurrentDirectory(
    std::initializer_list<std::string_view> board_files) {
  const std::string& host = resolver_.current_dir();
  faults_.Check(FileOp::kOpen, ".");
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowHostError(errno, FileOp::kOpen, ".", host);
  Descriptor held(fd, Access::kRead, ".", host, &faults_);
  if (RetryInterrupted([fd] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    ThrowHostError(errno, FileOp::kOpen, ".", host);
  }
  // Every lock a DOS program could hold on a board file conflicts with a write lock over the
  // whole of it: a share mode's lock past the end (at 4 GiB) and a record's region alike.
  std::vector<Descriptor> files;
  for (const std::string_view name : board_files) {
    const std::string path = host + "/" + std::string(name);
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) continue;  // not there (created later, under the directory's hold), or not ours
    files.emplace_back(file, Access::kReadWrite, std::string(name), path, &faults_);
    if (!WaitForWriteLock(file, kBoardLockWait)) return std::nullopt;
  }
  return BoardHold(std::move(held), std::move(files));
}

void FileSystem::SyncFileSystemsOf(const std::vector<std::string>& dos_paths) {
  std::vector<dev_t> synced;
  for (const std::string& dos_path : dos_paths) {
    faults_.Check(FileOp::kSync, dos_path, SyncScope::kFileSystem);
    const Resolved resolved = resolver_.Resolve(dos_path);
    const int fd = open(resolved.dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowHostError(errno, FileOp::kOpen, dos_path, resolved.dir.host);
    struct stat st {};
    int failed = fstat(fd, &st);
    if (failed == 0 && std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
      failed = RetryInterrupted([fd] { return syncfs(fd); });
      if (failed == 0) synced.push_back(st.st_dev);
    }
    const int err = errno;
    close(fd);
    if (failed != 0) ThrowHostError(err, FileOp::kWrite, dos_path, resolved.dir.host);
  }
}

void FileSystem::SyncDirectoryOf(std::string_view dos_path) {
  faults_.Check(FileOp::kSync, dos_path, SyncScope::kDirectory);
  const Resolved resolved = resolver_.Resolve(dos_path);
  const int fd = open(resolved.dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowHostError(errno, FileOp::kOpen, dos_path, resolved.dir.host);
  const int failed = RetryInterrupted([fd] { return fsync(fd); });
  const int err = errno;
  close(fd);
  if (failed != 0) ThrowHostError(err, FileOp::kWrite, dos_path, resolved.dir.host);
}

}  // namespace tvr
