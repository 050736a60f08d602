// DOS file services on the host: path resolution through cached directory listings, the
// DOS file kinds over POSIX descriptors, and the mapping of host errors to DOS codes.
#include "platform/dos/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/dos/dir_listing.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

// The host descriptor of an open handle and the paths it came from. The fault injector
// belongs to the FileSystem that opened the file, which must outlive the handle.
struct OpenFile {
  int fd = -1;
  Access access = Access::kReadWrite;
  std::string dos_path;
  std::string host_path;
  FaultInjector* faults = nullptr;
};

namespace {

constexpr std::size_t kInputBufferSize = 64 * 1024;
constexpr char kEndOfFile = 26;

// DOS paths separate their names with either slash.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The bytes that end a line (carriage return, a bare line feed) or the file.
bool IsLineStop(char c) { return c == '\r' || c == '\n' || c == kEndOfFile; }

}  // namespace

int DosCodeForHostError(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return dos_code::kFileNotFound;
    case ENOTDIR:
      return dos_code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return op == FileOp::kWrite ? dos_code::kPermissionDenied : dos_code::kPathFileAccessError;
    case EISDIR:
      return dos_code::kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
      return dos_code::kDiskFull;
    case EIO:
      return dos_code::kDeviceIoError;
    case ENOMEM:
      return dos_code::kOutOfMemory;
    case ENAMETOOLONG:
      return dos_code::kBadFileName;
    default:
      return op == FileOp::kOpen ? dos_code::kPathFileAccessError : dos_code::kDeviceIoError;
  }
}

namespace {

[[noreturn]] void ThrowErrno(int err, FileOp op, const OpenFile& file) {
  throw DosError(DosCodeForHostError(err, op), file.dos_path, file.host_path);
}

// DOS refuses control bytes (a zero byte among them) and " * : < > ? | in a name.
bool IsValidName(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || std::string_view("\"*:<>?|").find(c) != std::string_view::npos;
  });
}

std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

void WriteAll(const OpenFile& file, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(file.fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, FileOp::kWrite, file);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
}

std::int64_t DescriptorLength(const OpenFile& file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) ThrowErrno(errno, FileOp::kRead, file);
  return static_cast<std::int64_t>(st.st_size);
}

// Closes the descriptor whatever happens; a failing close (a delayed write error) throws.
void CloseDescriptor(OpenFile& file) {
  const int fd = std::exchange(file.fd, -1);
  if (close(fd) != 0 && errno != EINTR) ThrowErrno(errno, FileOp::kWrite, file);
}

// Every handle's Impl holds `file`. Nothing is buffered for writing: a write that the host
// refuses (a full disk among them) fails in the operation that made it.
template <class Impl>
bool HandleOpen(const std::unique_ptr<Impl>& impl) {
  return impl != nullptr && impl->file.fd >= 0;
}

// The open file of a handle about to do `op`: code 52 when not open, then the fault seam.
template <class Impl>
OpenFile& Use(const std::unique_ptr<Impl>& impl, FileOp op) {
  if (!HandleOpen(impl)) throw DosError(dos_code::kBadFileNameOrNumber);
  impl->file.faults->Check(op, impl->file.dos_path);
  return impl->file;
}

// Close(): the handle is not open afterwards, even when closing fails.
template <class Impl>
void CloseHandle(std::unique_ptr<Impl>& impl) {
  if (!HandleOpen(impl)) return;
  impl->file.faults->Check(FileOp::kClose, impl->file.dos_path);
  const std::unique_ptr<Impl> closing = std::move(impl);
  CloseDescriptor(closing->file);
}

// Destruction and move assignment: as Close(), but nothing can report a failure here.
template <class Impl>
void DiscardHandle(std::unique_ptr<Impl>& impl) noexcept {
  if (!HandleOpen(impl)) return;
  close(impl->file.fd);
  impl.reset();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Drive table and faults

namespace {
char UpperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}
}  // namespace

void DriveTable::Map(char letter, std::string host_dir) {
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  drives_[UpperLetter(letter)] = std::move(host_dir);
}

const std::string* DriveTable::Find(char letter) const {
  const auto it = drives_.find(UpperLetter(letter));
  return it == drives_.end() ? nullptr : &it->second;
}

char DriveTable::DriveHolding(std::string_view host_path) const {
  char best = 0;
  std::size_t best_length = 0;
  for (const auto& [letter, dir] : drives_) {
    const bool holds =
        host_path.starts_with(dir) &&
        (host_path.size() == dir.size() || dir.back() == '/' || host_path[dir.size()] == '/');
    if (holds && (best == 0 || dir.size() > best_length)) {
      best = letter;
      best_length = dir.size();
    }
  }
  return best;
}

void FaultInjector::Check(FileOp op, std::string_view dos_path) {
  if (faults_.empty()) return;
  const std::string path = UpperCase(dos_path);
  for (Fault& fault : faults_) {
    if (fault.op != op || fault.times == 0) continue;
    if (!fault.path_contains.empty() &&
        path.find(UpperCase(fault.path_contains)) == std::string::npos) {
      continue;
    }
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    if (fault.times > 0) --fault.times;
    throw DosError(fault.code, std::string(dos_path));
  }
}

// ---------------------------------------------------------------------------------------
// Text input

struct TextInput::Impl {
  OpenFile file;
  std::string buffer = std::string(kInputBufferSize, '\0');
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;  // the host file is exhausted or byte 26 was met

  // Makes at least one byte available; false at the end of the file.
  bool Fill() {
    if (pos < end) return true;
    if (ended) return false;
    for (;;) {
      const ssize_t n = read(file.fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno, FileOp::kRead, file);
      }
      pos = 0;
      end = static_cast<std::size_t>(n);
      if (n == 0) ended = true;
      return n > 0;
    }
  }

  bool NoLineLeft() {
    if (!Fill()) return true;
    if (buffer[pos] != kEndOfFile) return false;
    ended = true;
    pos = end;
    return true;
  }

  std::string ReadLine() {
    if (NoLineLeft()) throw DosError(dos_code::kInputPastEnd, file.dos_path, file.host_path);
    std::string line;
    while (Fill()) {
      std::size_t stop = pos;
      while (stop < end && !IsLineStop(buffer[stop])) ++stop;
      if (stop == end) {
        line.append(buffer, pos, end - pos);
        pos = end;
        continue;
      }
      line.append(buffer, pos, stop - pos);
      pos = stop + 1;
      if (buffer[stop] == kEndOfFile) {
        ended = true;
        pos = end;
      } else if (buffer[stop] == '\r' && Fill() && buffer[pos] == '\n') {
        ++pos;
      }
      break;
    }
    return line;
  }
};

TextInput::TextInput() = default;
TextInput::~TextInput() { DiscardHandle(impl_); }
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&& other) noexcept {
  if (this != &other) {
    DiscardHandle(impl_);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool TextInput::IsOpen() const { return HandleOpen(impl_); }

bool TextInput::AtEnd() {
  Use(impl_, FileOp::kRead);
  return impl_->NoLineLeft();
}

std::string TextInput::ReadLine() {
  Use(impl_, FileOp::kRead);
  return impl_->ReadLine();
}

void TextInput::Close() { CloseHandle(impl_); }

// ---------------------------------------------------------------------------------------
// Text output

struct TextOutput::Impl {
  OpenFile file;
  off_t written = 0;
};

TextOutput::TextOutput() = default;
TextOutput::~TextOutput() { DiscardHandle(impl_); }
TextOutput::TextOutput(TextOutput&&) noexcept = default;
TextOutput& TextOutput::operator=(TextOutput&& other) noexcept {
  if (this != &other) {
    DiscardHandle(impl_);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool TextOutput::IsOpen() const { return HandleOpen(impl_); }

void TextOutput::WriteLine(std::string_view line) {
  OpenFile& file = Use(impl_, FileOp::kWrite);
  std::string bytes(line);
  bytes += "\r\n";
  WriteAll(file, bytes, impl_->written);
  impl_->written += static_cast<off_t>(bytes.size());
}

void TextOutput::Close() { CloseHandle(impl_); }

// ---------------------------------------------------------------------------------------
// Record file

struct RecordFile::Impl {
  OpenFile file;
  std::size_t record_length = 0;

  off_t Offset(std::int64_t n) const {
    const auto length = static_cast<std::int64_t>(record_length);
    if (n < 1 || (length > 0 && n - 1 > std::numeric_limits<off_t>::max() / length)) {
      throw DosError(dos_code::kBadRecordNumber, file.dos_path, file.host_path);
    }
    return static_cast<off_t>((n - 1) * length);
  }
};

RecordFile::RecordFile() = default;
RecordFile::~RecordFile() { DiscardHandle(impl_); }
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    DiscardHandle(impl_);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool RecordFile::IsOpen() const { return HandleOpen(impl_); }

std::size_t RecordFile::record_length() const { return impl_ ? impl_->record_length : 0; }

std::int64_t RecordFile::Length() {
  OpenFile& file = Use(impl_, FileOp::kLength);
  return DescriptorLength(file);
}

std::string RecordFile::ReadRecord(std::int64_t n) {
  OpenFile& file = Use(impl_, FileOp::kRead);
  if (file.access == Access::kWrite) {
    throw DosError(dos_code::kPathFileAccessError, file.dos_path, file.host_path);
  }
  std::string record(impl_->record_length, '\0');
  off_t offset = impl_->Offset(n);
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t got = pread(file.fd, record.data() + done, record.size() - done, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, FileOp::kRead, file);
    }
    if (got == 0) break;  // past the end: the rest stays zero bytes
    done += static_cast<std::size_t>(got);
    offset += got;
  }
  return record;
}

void RecordFile::WriteRecord(std::int64_t n, std::string_view bytes) {
  OpenFile& file = Use(impl_, FileOp::kWrite);
  if (file.access == Access::kRead) {
    throw DosError(dos_code::kPermissionDenied, file.dos_path, file.host_path);
  }
  std::string record(bytes.substr(0, impl_->record_length));
  record.resize(impl_->record_length, '\0');
  WriteAll(file, record, impl_->Offset(n));
}

void RecordFile::Close() { CloseHandle(impl_); }

// ---------------------------------------------------------------------------------------
// Byte stream

struct ByteStream::Impl {
  OpenFile file;
  off_t position = 0;  // where the next write lands
};

ByteStream::ByteStream() = default;
ByteStream::~ByteStream() { DiscardHandle(impl_); }
ByteStream::ByteStream(ByteStream&&) noexcept = default;
ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
  if (this != &other) {
    DiscardHandle(impl_);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool ByteStream::IsOpen() const { return HandleOpen(impl_); }

std::int64_t ByteStream::Length() { return DescriptorLength(Use(impl_, FileOp::kLength)); }

void ByteStream::Write(std::string_view bytes) {
  OpenFile& file = Use(impl_, FileOp::kWrite);
  if (file.access == Access::kRead) {
    throw DosError(dos_code::kPermissionDenied, file.dos_path, file.host_path);
  }
  WriteAll(file, bytes, impl_->position);
  impl_->position += static_cast<off_t>(bytes.size());
}

void ByteStream::Close() { CloseHandle(impl_); }

// ---------------------------------------------------------------------------------------
// File system

namespace {

using Listing = DirListing;

// Listings kept at once. An import works through one disc directory after another, plus the
// board's data-file directory, so a few suffice; the least recently used are dropped, which
// keeps memory flat however many directories a disc has.
constexpr std::size_t kMaxListings = 8;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct ResolvedDir {
  std::string host;
  Listing* listing = nullptr;
};

// A DOS path split into the host directory it starts from and its normalised names.
struct ParsedPath {
  std::string root;
  bool on_drive = false;
  std::vector<std::string> names;  // no empty names, no "." or ".."
};

// Where a DOS path leads: the host directory that holds the final name, and the name.
struct Resolved {
  ResolvedDir dir;
  std::string name;       // the final name as resolved (the real name when it exists)
  std::string host_path;  // dir.host + name, or dir.host for a root
  bool exists = false;    // the directory's listing holds the name
  bool bad_name = false;  // the final name has a byte DOS refuses
};

}  // namespace

struct FileSystem::Impl {
  DriveTable drives;
  std::string current_dir;
  FaultInjector faults;
  // Listings by host directory, at most kMaxListings; nodes are stable, so a ResolvedDir may
  // point into it until the next listing is read.
  std::unordered_map<std::string, Listing> listings;
  std::uint64_t uses = 0;
  // Host directories of resolved DOS directories, by root + '\0' + the names joined with '/'.
  std::unordered_map<std::string, std::string> dirs;

  // The directory part of the last path resolved (up to its last separator) and its host
  // directory: the files of one listing are looked up one after another in one directory.
  std::string last_dir_dos;
  std::string last_dir_host;

  void Forget() {
    dirs.clear();
    listings.clear();
    last_dir_dos.clear();
    last_dir_host.clear();
  }

  ParsedPath Parse(std::string_view dos_path) const {
    ParsedPath parsed;
    std::string_view rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
      const std::string* dir = drives.Find(rest[0]);
      if (dir == nullptr) throw DosError(dos_code::kDeviceUnavailable, std::string(dos_path));
      parsed.root = *dir;
      parsed.on_drive = true;
      rest.remove_prefix(2);
    } else {
      parsed.root = current_dir;
    }
    while (!rest.empty()) {
      std::size_t stop = 0;
      while (stop < rest.size() && !IsSeparator(rest[stop])) ++stop;
      if (stop == rest.size()) stop = std::string_view::npos;
      const std::string_view name = rest.substr(0, stop);
      rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        if (!parsed.names.empty()) parsed.names.pop_back();  // the root's parent is the root
        continue;
      }
      parsed.names.emplace_back(name);
    }
    // A directory name that DOS refuses cannot be on the way; the final name is judged by
    // the caller (measuring treats it as a file that is not there).
    for (std::size_t i = 0; i + 1 < parsed.names.size(); ++i) {
      if (!IsValidName(parsed.names[i])) {
        throw DosError(dos_code::kBadFileName, std::string(dos_path));
      }
    }
    return parsed;
  }

  // Reads a host directory's names. `missing_code` is thrown when it is not there.
  static Listing ReadListing(const std::string& host, int missing_code, std::string_view dos_path) {
    DIR* dir = opendir(host.c_str());
    if (dir == nullptr) {
      const int err = errno;
      const int code =
          err == ENOENT || err == ENOTDIR ? missing_code : DosCodeForHostError(err, FileOp::kOpen);
      throw DosError(code, std::string(dos_path), host);
    }
    Listing listing;
    struct stat st {};
    if (fstat(dirfd(dir), &st) == 0) listing.mtime = st.st_mtim;
    errno = 0;
    while (const struct dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") listing.Add(name);
    }
    const int err = errno;
    closedir(dir);
    if (err != 0)
      throw DosError(DosCodeForHostError(err, FileOp::kRead), std::string(dos_path), host);
    return listing;
  }

  // The listing of a host directory, read on first use. Reading one may drop the least
  // recently used other listing.
  Listing& ListingOf(const std::string& host, int missing_code, std::string_view dos_path) {
    if (const auto it = listings.find(host); it != listings.end()) {
      it->second.last_used = ++uses;
      return it->second;
    }
    Listing listing = ReadListing(host, missing_code, dos_path);
    if (listings.size() >= kMaxListings) {
      auto oldest = listings.begin();
      for (auto it = listings.begin(); it != listings.end(); ++it) {
        if (it->second.last_used < oldest->second.last_used) oldest = it;
      }
      listings.erase(oldest);
    }
    listing.last_used = ++uses;
    return listings.emplace(host, std::move(listing)).first->second;
  }

  // The host directory of the first `count` names of `parsed`.
  ResolvedDir ResolveDir(const ParsedPath& parsed, std::size_t count, std::string_view dos_path) {
    std::string key = parsed.root;
    key += '\0';
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) key += '/';
      key += parsed.names[i];
    }
    if (const auto it = dirs.find(key); it != dirs.end()) {
      return ResolvedDir{it->second, &ListingOf(it->second, dos_code::kPathNotFound, dos_path)};
    }

    const int root_missing = parsed.on_drive ? dos_code::kDiskNotReady : dos_code::kPathNotFound;
    ResolvedDir dir{parsed.root, &ListingOf(parsed.root, root_missing, dos_path)};
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::string> real = FindFresh(dir, parsed.names[i], dos_path);
      if (!real) {
        throw DosError(dos_code::kPathNotFound, std::string(dos_path),
                       JoinHost(dir.host, parsed.names[i]));
      }
      dir.host = JoinHost(dir.host, *real);
      dir.listing = &ListingOf(dir.host, dos_code::kPathNotFound, dos_path);
    }
    dirs.emplace(std::move(key), dir.host);
    return dir;
  }

  // Looks `name` up in a directory's listing. A miss costs two stats: the exact name (a file
  // another program made since), then the directory, whose listing is read again when it
  // changed since it was read. A file another program made in the same clock tick as the
  // listing, under a name that differs in letter case only, can go unnoticed.
  std::optional<std::string> FindFresh(ResolvedDir& dir, const std::string& name,
                                       std::string_view dos_path) {
    if (const auto real = dir.listing->Find(name)) return std::string(*real);
    struct stat st {};
    if (lstat(JoinHost(dir.host, name).c_str(), &st) == 0) {
      dir.listing->Add(name);  // made under this very name since the listing was read
      return name;
    }
    if (stat(dir.host.c_str(), &st) != 0) {
      // The directory itself went away: resolve everything afresh to report where.
      Forget();
      throw StaleCache{};
    }
    if (SameTime(st.st_mtim, dir.listing->mtime)) return std::nullopt;
    // Refilled in place: `dir` keeps pointing at this listing.
    const std::uint64_t last_used = dir.listing->last_used;
    *dir.listing = ReadListing(dir.host, dos_code::kPathNotFound, dos_path);
    dir.listing->last_used = last_used;
    if (const auto real = dir.listing->Find(name)) return std::string(*real);
    return std::nullopt;
  }

  // Thrown when a cached answer turned out wrong; the caller resolves once more from scratch.
  struct StaleCache {};

  // Where the final name of `dos_path` starts, when the path is a plain name after a
  // separator; npos otherwise.
  static std::size_t FinalNameStart(std::string_view dos_path) {
    std::size_t start = dos_path.size();
    while (start > 0 && !IsSeparator(dos_path[start - 1])) --start;
    const std::string_view name = dos_path.substr(start);
    if (start == 0 || name.empty() || name == "." || name == "..") return std::string_view::npos;
    return start;
  }

  Resolved ResolveOnce(std::string_view dos_path) {
    Resolved resolved;
    const std::size_t name_start = FinalNameStart(dos_path);
    const std::string_view dir_part =
        name_start == std::string_view::npos ? std::string_view() : dos_path.substr(0, name_start);
    if (!last_dir_host.empty() && !dir_part.empty() && dir_part == last_dir_dos) {
      resolved.dir =
          ResolvedDir{last_dir_host, &ListingOf(last_dir_host, dos_code::kPathNotFound, dos_path)};
      resolved.name = dos_path.substr(name_start);
    } else {
      const ParsedPath parsed = Parse(dos_path);
      const std::size_t dir_count = parsed.names.empty() ? 0 : parsed.names.size() - 1;
      resolved.dir = ResolveDir(parsed, dir_count, dos_path);
      if (parsed.names.empty()) {
        resolved.host_path = resolved.dir.host;
        return resolved;
      }
      resolved.name = parsed.names.back();
      if (!dir_part.empty()) {
        last_dir_dos = dir_part;
        last_dir_host = resolved.dir.host;
      }
    }
    resolved.bad_name = !IsValidName(resolved.name);
    if (!resolved.bad_name) {
      if (const auto real = FindFresh(resolved.dir, resolved.name, dos_path)) {
        resolved.name = *real;
        resolved.exists = true;
      }
    }
    resolved.host_path = JoinHost(resolved.dir.host, resolved.name);
    return resolved;
  }

  Resolved Resolve(std::string_view dos_path) {
    try {
      return ResolveOnce(dos_path);
    } catch (const StaleCache&) {
      return ResolveOnce(dos_path);  // a second StaleCache cannot come from fresh listings
    }
  }

  // Whether a host directory is still there (used only on the failure path).
  static bool DirectoryExists(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Opens a DOS path with `flags`; `creating` when O_CREAT may make the file. A failure that
  // may come from a stale cache (the file or its directory gone behind our back) is retried
  // once after forgetting every listing.
  OpenFile Open(std::string_view dos_path, int flags, bool creating, Access access) {
    faults.Check(FileOp::kOpen, dos_path);
    for (int attempt = 0;; ++attempt) {
      const Resolved resolved = Resolve(dos_path);
      if (resolved.bad_name) {
        throw DosError(dos_code::kBadFileName, std::string(dos_path), resolved.host_path);
      }
      if (resolved.name.empty()) {
        throw DosError(dos_code::kPathFileAccessError, std::string(dos_path), resolved.host_path);
      }
      // An existing file is opened without O_CREAT, so read-only media accept the open.
      const int open_flags = (resolved.exists ? flags & ~O_CREAT : flags) | O_CLOEXEC;
      const int fd = open(resolved.host_path.c_str(), open_flags, 0644);
      if (fd >= 0) {
        struct stat st {};
        if (!resolved.exists) {
          // Our own create changes the directory's time. Resolving the name has just found the
          // listing true, so it stays true with the new name added: take the new time, or the
          // next name looked up in vain would read the whole directory again.
          resolved.dir.listing->Add(resolved.name);
          if (stat(resolved.dir.host.c_str(), &st) == 0) resolved.dir.listing->mtime = st.st_mtim;
        }
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a directory is no file to DOS
          close(fd);
          throw DosError(dos_code::kPathFileAccessError, std::string(dos_path), resolved.host_path);
        }
        return OpenFile{fd, access, std::string(dos_path), resolved.host_path, &faults};
      }
      const int err = errno;
      if ((err == ENOENT || err == ENOTDIR) && attempt == 0 &&
          (resolved.exists || !DirectoryExists(resolved.dir.host))) {
        Forget();
        continue;
      }
      int code = DosCodeForHostError(err, FileOp::kOpen);
      if (err == ENOENT && creating) code = dos_code::kPathNotFound;
      throw DosError(code, std::string(dos_path), resolved.host_path);
    }
  }
};

namespace {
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
}  // namespace

FileSystem::FileSystem(DriveTable drives, std::string current_dir)
    : impl_(std::make_unique<Impl>()) {
  impl_->drives = std::move(drives);
  impl_->current_dir = std::move(current_dir);
}

FileSystem::~FileSystem() = default;

const DriveTable& FileSystem::drives() const { return impl_->drives; }

FaultInjector& FileSystem::faults() { return impl_->faults; }

TextInput FileSystem::OpenTextInput(std::string_view dos_path) {
  TextInput input;
  input.impl_ = std::make_unique<TextInput::Impl>();
  input.impl_->file = impl_->Open(dos_path, O_RDONLY, false, Access::kRead);
  return input;
}

TextOutput FileSystem::OpenTextOutput(std::string_view dos_path) {
  TextOutput output;
  output.impl_ = std::make_unique<TextOutput::Impl>();
  output.impl_->file = impl_->Open(dos_path, O_WRONLY | O_CREAT | O_TRUNC, true, Access::kWrite);
  return output;
}

// Sharing is accepted and ignored: the host has no DOS sharing modes, and nothing else on
// the machine is expected to hold these files.
RecordFile FileSystem::OpenRecordFile(std::string_view dos_path, std::size_t record_length,
                                      Access access, Sharing /*sharing*/) {
  RecordFile records;
  records.impl_ = std::make_unique<RecordFile::Impl>();
  records.impl_->record_length = record_length;
  records.impl_->file = impl_->Open(dos_path, AccessFlags(access) | O_CREAT, true, access);
  return records;
}

ByteStream FileSystem::OpenByteStream(std::string_view dos_path, Access access,
                                      Sharing /*sharing*/) {
  ByteStream stream;
  stream.impl_ = std::make_unique<ByteStream::Impl>();
  stream.impl_->file = impl_->Open(dos_path, AccessFlags(access) | O_CREAT, true, access);
  return stream;
}

std::optional<std::int64_t> FileSystem::MeasureLength(std::string_view dos_path) {
  impl_->faults.Check(FileOp::kMeasure, dos_path);
  for (int attempt = 0;; ++attempt) {
    const Resolved resolved = impl_->Resolve(dos_path);
    if (resolved.bad_name || resolved.name.empty() || !resolved.exists) return std::nullopt;
    struct stat st {};
    if (stat(resolved.host_path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return std::nullopt;
      return static_cast<std::int64_t>(st.st_size);
    }
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      if (attempt > 0) return std::nullopt;
      impl_->Forget();  // listed but gone: the listing is stale
      continue;
    }
    throw DosError(DosCodeForHostError(err, FileOp::kRead), std::string(dos_path),
                   resolved.host_path);
  }
}

std::string FileSystem::HostPath(std::string_view dos_path) {
  const Resolved resolved = impl_->Resolve(dos_path);
  if (resolved.bad_name) {
    throw DosError(dos_code::kBadFileName, std::string(dos_path), resolved.host_path);
  }
  return resolved.host_path;
}

}  // namespace tvr
