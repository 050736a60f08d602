// DOS path resolution: parsing, the directory cache, and noticing when it went stale.
#include "platform/dos/path_resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "platform/dos/host_error.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Listings kept at once. An import works through one disc directory after another, plus the
// board's data-file directory, so a few suffice; the least recently used are dropped, which
// keeps memory flat however many directories a disc has.
constexpr std::size_t kMaxListings = 8;

// DOS paths separate their names with either slash.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// DOS refuses control bytes (a zero byte among them) and " * : < > ? | in a name.
constexpr std::array<bool, 256> kRefusedInName = [] {
  std::array<bool, 256> refused{};
  for (int byte = 0; byte < 32; ++byte) refused[byte] = true;
  for (const char c : std::string_view("\"*:<>?|")) refused[static_cast<unsigned char>(c)] = true;
  return refused;
}();

bool IsValidName(std::string_view name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return kRefusedInName[static_cast<unsigned char>(c)]; });
}

// `dir` and `name` joined into `path`, whose storage is reused. REQUIRES: neither lies in
// `path`.
void JoinHostInto(std::string& path, std::string_view dir, std::string_view name) {
  path.assign(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
}

std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string path;
  JoinHostInto(path, dir, name);
  return path;
}

// Whether the real path `path` is `dir` or lies below it.
bool IsWithin(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  return path.size() == dir.size() || dir.back() == '/' || path[dir.size()] == '/';
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A host directory's open (or the failure of its open or stat) as DosError: `missing_code`
// when it is not there.
[[noreturn]] void FailOpen(int err, const std::string& host, int missing_code,
                           std::string_view dos_path) {
  const int code =
      err == ENOENT || err == ENOTDIR ? missing_code : DosCodeForHostError(err, FileOp::kOpen);
  throw DosError(code, std::string(dos_path), host);
}

// Opens a host directory for a listing, its names not read yet: the descriptor is the
// listing's handle, which its names are measured and later read by.
DirListing OpenListing(const std::string& host, int missing_code, std::string_view dos_path,
                       std::size_t most_names_held) {
  const int fd =
      RetryInterrupted([&] { return open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) FailOpen(errno, host, missing_code, dos_path);
  // Unnumbered: a host directory's names are only ever looked up.
  DirListing listing(DirListing::Numbering::kUnnumbered, most_names_held);
  listing.unread = true;
  listing.handle = DirHandle(fd);
  return listing;
}

// Reads the names and their types of the host directory open as `handle`, which stays the
// listing's handle: the directory read, not one found at the path later. Read with
// getdents64(2): one stat for the directory's time, where opendir(3) would add one of its
// own. `gone` tells of a directory removed since it was opened, which has no names to read.
DirListing ReadNames(DirHandle handle, const std::string& host, int missing_code,
                     std::string_view dos_path, std::size_t most_names_held, bool& gone) {
  const int fd = handle.get();
  DirListing listing(DirListing::Numbering::kUnnumbered, most_names_held);
  // The stat fails as the open would: a listing without its time could not tell later
  // whether the directory changed.
  struct stat st {};
  if (RetryInterrupted([&] { return fstat(fd, &st); }) != 0) {
    FailOpen(errno, host, missing_code, dos_path);
  }
  listing.mtime = st.st_mtim;
  alignas(8) char buffer[32 * 1024];
  for (;;) {
    const ssize_t n = RetryInterrupted([&] { return getdents64(fd, buffer, sizeof buffer); });
    if (n < 0 && errno == ENOENT) {
      gone = true;
      return listing;
    }
    if (n < 0) ThrowHostError(errno, FileOp::kRead, dos_path, host);
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") listing.AddNew(name, entry->d_type);
      at += entry->d_reclen;
    }
  }
  listing.handle = std::move(handle);
  return listing;
}

// Reads a host directory's names afresh, on a descriptor of its own.
DirListing ReadListing(const std::string& host, int missing_code, std::string_view dos_path,
                       std::size_t most_names_held) {
  DirListing opened = OpenListing(host, missing_code, dos_path, most_names_held);
  bool gone = false;
  DirListing listing =
      ReadNames(std::move(opened.handle), host, missing_code, dos_path, most_names_held, gone);
  if (gone) ThrowHostError(ENOENT, FileOp::kRead, dos_path, host);
  return listing;
}

// Refills `listing` in place (whoever points at it keeps pointing at it) with what `read`
// gives, keeping when it was last used and the drive it lies on. The old names go first, so
// that the two are never held at once; should the read fail, the empty listing's time
// (none) has it read again at the next look, as a stale one is.
template <typename Read>
void Refill(DirListing& listing, const Read& read) {
  const std::uint64_t last_used = listing.last_used;
  std::string drive = std::move(listing.drive);
  listing = DirListing();
  listing.drive = drive;
  listing = read();
  listing.last_used = last_used;
  listing.drive = std::move(drive);
}

// The ASCII letters of `name` in capitals (`upper`) or in small letters, into `out`.
void AsciiCase(std::string_view name, bool upper, std::string& out) {
  out.assign(name);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Where the final name of `dos_path` starts, when the path is a plain name after a
// separator; npos otherwise.
std::size_t FinalNameStart(std::string_view dos_path) {
  std::size_t start = dos_path.size();
  while (start > 0 && !IsSeparator(dos_path[start - 1])) --start;
  const std::string_view name = dos_path.substr(start);
  if (start == 0 || name.empty() || name == "." || name == "..") return std::string_view::npos;
  return start;
}

}  // namespace

PathResolver::PathResolver(DriveTable drives, std::string current_dir, std::size_t most_names_held)
    : drives_(std::move(drives)),
      current_dir_(std::move(current_dir)),
      most_names_held_(most_names_held) {
  for (const auto& [letter, path] : drives_.drives()) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      images_.emplace(letter, std::make_unique<ImageDrive>(path));
    }
  }
}

void PathResolver::Forget() {
  dirs_.clear();
  listings_.clear();
  ++listings_changed_;
  plain_dirs_.clear();
  just_missing_.clear();
  last_dir_dos_.clear();
  last_dir_host_.clear();
  last_dir_confine_.clear();
}

void PathResolver::ForgetListing(const std::string& host) {
  just_missing_.clear();
  if (listings_.erase(host) > 0) ++listings_changed_;
}

PathResolver::ParsedPath PathResolver::Parse(std::string_view dos_path) const {
  ParsedPath parsed;
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    const std::string* dir = drives_.Find(rest[0]);
    if (dir == nullptr) throw DosError(dos_code::kDeviceUnavailable, std::string(dos_path));
    parsed.root = *dir;
    parsed.on_drive = true;
    if (const auto image =
            images_.find(static_cast<char>(UpperCp850(static_cast<std::uint8_t>(rest[0]))));
        image != images_.end()) {
      parsed.image = image->second.get();
    }
    rest.remove_prefix(2);
    parsed.confine = *dir;
  } else {
    parsed.root = current_dir_;
    const char holding = drives_.DriveHolding(current_dir_);
    parsed.confine = holding != 0 ? *drives_.Find(holding) : current_dir_;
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

// The listing of a host directory, opened on first use and read at the first look that
// misses (FindUnread), or at once on a drive whose names are asked in other letters than
// its own. Opening one may drop the least recently used other listing.
DirListing& PathResolver::ListingOf(const std::string& host, int missing_code,
                                    std::string_view dos_path, const std::string& confine) {
  if (const auto it = listings_.find(host); it != listings_.end()) {
    it->second.last_used = ++uses_;
    return it->second;
  }
  // The least recently used goes before the new one is read, so that memory never holds
  // one listing more than kept.
  ++listings_changed_;
  if (listings_.size() >= kMaxListings) {
    auto oldest = listings_.begin();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    listings_.erase(oldest);
  }
  DirListing listing = read_at_once_.contains(confine)
                           ? ReadListing(host, missing_code, dos_path, most_names_held_)
                           : OpenListing(host, missing_code, dos_path, most_names_held_);
  listing.drive = confine;
  listing.last_used = ++uses_;
  return listings_.emplace(host, std::move(listing)).first->second;
}

// The host directory of the first `count` names of `parsed`.
ResolvedDir PathResolver::ResolveDir(const ParsedPath& parsed, std::size_t count,
                                     std::string_view dos_path) {
  std::string key = parsed.root;
  key += '\0';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    key += parsed.names[i];
  }
  if (const auto it = dirs_.find(key); it != dirs_.end()) {
    return ResolvedDir{it->second,
                       &ListingOf(it->second, dos_code::kPathNotFound, dos_path, parsed.confine)};
  }

  const int root_missing = parsed.on_drive ? dos_code::kDiskNotReady : dos_code::kPathNotFound;
  ResolvedDir dir{parsed.root, &ListingOf(parsed.root, root_missing, dos_path, parsed.confine)};
  // Directories that are no links, below one another from the drive's own, lie inside it:
  // one lstat each, once a run. Only a path with a link on it needs its real path.
  bool plain = parsed.root == parsed.confine;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char type = DT_UNKNOWN;
    const std::optional<std::string_view> real =
        FindFresh(dir, parsed.names[i], dos_path, false, &type);
    if (!real) {
      throw DosError(dos_code::kPathNotFound, std::string(dos_path),
                     JoinHost(dir.host, parsed.names[i]));
    }
    dir.host = JoinHost(dir.host, *real);
    // A directory that its parent's listing shows as one is no link; where the listing
    // cannot tell, its status is asked.
    if (plain && plain_dirs_.count(dir.host) == 0) {
      struct stat st {};
      plain = type == DT_DIR ||
              (type == DT_UNKNOWN && lstat(dir.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      if (plain) plain_dirs_.insert(dir.host);
    }
    dir.listing = &ListingOf(dir.host, dos_code::kPathNotFound, dos_path, parsed.confine);
  }
  if (count > 0 && !plain) CheckInside(dir.host, parsed.confine, dos_path, false);
  dirs_.emplace(std::move(key), dir.host);
  return dir;
}

// Looks `name` up in a directory's listing. A miss costs two stats: the exact name (a file
// another program made since), then the directory, whose listing is read again when it
// changed since it was read. A file another program made in the same clock tick as the
// listing, under a name that differs in letter case only, can go unnoticed. For a create
// the exact name is not asked: the open with O_CREAT that follows opens a file made since
// under that very name as it is, just as it would had the stat found it.
std::optional<std::string_view> PathResolver::FindFresh(ResolvedDir& dir, std::string_view name,
                                                        std::string_view dos_path, bool for_create,
                                                        unsigned char* type, struct stat* st_out) {
  if (dir.listing->unread) {
    bool cased = false;
    if (const auto found = FindUnread(dir, name, type, st_out, cased)) {
      // A directory whose names are asked in other letters than its own (a disc copied in
      // small letters) is read once a second name is found so: its listing then gives each
      // real name at once, and the threads measure those. So is every directory of its
      // drive opened after it.
      if (!cased || ++dir.listing->cased_finds < 2) return found;
      if (st_out != nullptr) st_out->st_mode = 0;
      read_at_once_.insert(dir.listing->drive);
    }
    ReadUnread(dir, dos_path);
  }
  if (dir.listing->holds_names()) {
    if (const auto real = dir.listing->Find(name, type)) return real;
  } else if (const auto real = FindUnheld(dir, name, dos_path, type)) {
    return real;
  }
  std::string host = JoinHost(dir.host, name);
  const bool known_missing = for_create && host == just_missing_;
  just_missing_.clear();
  if (known_missing) return std::nullopt;
  struct stat st {};
  // A listing without its names has just asked for the exact name.
  if (!for_create && dir.listing->holds_names() && lstat(host.c_str(), &st) == 0) {
    // Made under this very name since the listing was read.
    const auto made_type = static_cast<unsigned char>(IFTODT(st.st_mode));
    dir.listing->Add(name, made_type);
    if (type != nullptr) *type = made_type;
    return name;
  }
  if (RetryInterrupted([&] { return stat(dir.host.c_str(), &st); }) != 0) {
    const int err = errno;
    // The directory itself went away: resolve everything afresh to report where.
    if (err == ENOENT || err == ENOTDIR) {
      Forget();
      throw StaleCache{};
    }
    ThrowHostError(err, FileOp::kRead, dos_path, dir.host);
  }
  if (SameTime(st.st_mtim, dir.listing->mtime)) {
    just_missing_ = std::move(host);
    return std::nullopt;
  }
  ReadAgain(dir, dos_path);
  if (!dir.listing->holds_names()) return FindUnheld(dir, name, dos_path, type);
  return dir.listing->Find(name, type);
}

// The names an unread listing found before answer at once when asked exactly as they are;
// any other name is asked of the host: exactly, then (unless it was found before in other
// letters) with its ASCII letters in capitals, then in small letters, by one fstatat(2)
// each relative to the directory's handle. A name found so is one a read listing gives too,
// the exact one first, else one alike but for letter case, and the listing keeps it. Any
// other answer of the host than "not there" leaves the look to the read listing.
std::optional<std::string_view> PathResolver::FindUnread(ResolvedDir& dir, std::string_view name,
                                                         unsigned char* type, struct stat* st_out,
                                                         bool& cased) {
  DirListing& listing = *dir.listing;
  unsigned char known_type = DT_UNKNOWN;
  const std::optional<std::string_view> known = listing.Find(name, &known_type);
  // Found before exactly, or in other letters when the very same name was asked before and
  // the host had it in no other way: as a read listing answers.
  if (known && (*known == name || name == listing.missed_exactly)) {
    if (type != nullptr) *type = known_type;
    return known;
  }
  if (listing.handle.get() < 0) return std::nullopt;
  struct stat st {};
  // Whether the host has `real`; when it has, the listing keeps it.
  const auto found = [&](std::string_view real) {
    name_z_.assign(real);
    if (fstatat(listing.handle.get(), name_z_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    const auto real_type = static_cast<unsigned char>(IFTODT(st.st_mode));
    if (type != nullptr) *type = real_type;
    if (st_out != nullptr) *st_out = st;
    listing.Add(real, real_type);
    return true;
  };
  if (found(name)) return name;
  if (errno != ENOENT) return std::nullopt;
  listing.missed_exactly.assign(name);
  if (known) {
    if (type != nullptr) *type = known_type;
    return known;
  }
  for (const bool upper : {true, false}) {
    AsciiCase(name, upper, unread_name_);
    if (unread_name_ == name) continue;
    if (found(unread_name_)) {
      cased = true;
      return std::string_view(unread_name_);
    }
    if (errno != ENOENT) return std::nullopt;
  }
  return std::nullopt;
}

void PathResolver::ReadAgain(ResolvedDir& dir, std::string_view dos_path) {
  Refill(*dir.listing, [&] {
    return ReadListing(dir.host, dos_code::kPathNotFound, dos_path, most_names_held_);
  });
}

void PathResolver::ReadUnread(ResolvedDir& dir, std::string_view dos_path) {
  DirHandle handle = std::move(dir.listing->handle);
  bool gone = false;
  ++listings_changed_;
  Refill(*dir.listing, [&] {
    return ReadNames(std::move(handle), dir.host, dos_code::kPathNotFound, dos_path,
                     most_names_held_, gone);
  });
  // Removed since it was opened: what is at its path now is resolved afresh.
  if (gone) {
    Forget();
    throw StaleCache{};
  }
}

// The exact name first, by one fstatat(2) relative to the directory's handle; then, only
// when a name that folds alike may be there, the first such name in the directory's order,
// read from the host. The answers are those of a listing that holds its names.
std::optional<std::string_view> PathResolver::FindUnheld(ResolvedDir& dir, std::string_view name,
                                                         std::string_view dos_path,
                                                         unsigned char* type) {
  struct stat st {};
  JoinHostInto(unheld_path_, dir.host, name);
  if (StatIn(dir, name, unheld_path_, st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (type != nullptr) *type = static_cast<unsigned char>(IFTODT(st.st_mode));
    return name;
  }
  if (!dir.listing->MayHold(name)) return std::nullopt;
  const int fd =
      RetryInterrupted([&] { return open(dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) ThrowHostError(errno, FileOp::kOpen, dos_path, dir.host);
  alignas(8) char buffer[32 * 1024];
  bool found = false;
  int err = 0;
  while (!found) {
    const ssize_t n = RetryInterrupted([&] { return getdents64(fd, buffer, sizeof buffer); });
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    for (ssize_t at = 0; at < n && !found;
         at += reinterpret_cast<const dirent64*>(buffer + at)->d_reclen) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      const std::string_view candidate = entry->d_name;
      if (candidate == "." || candidate == ".." || !SameDosName(candidate, name)) continue;
      unheld_name_.assign(candidate);
      if (type != nullptr) *type = entry->d_type;
      found = true;
    }
  }
  close(fd);
  if (err != 0) ThrowHostError(err, FileOp::kRead, dos_path, dir.host);
  if (!found) return std::nullopt;
  return unheld_name_;
}

void PathResolver::ResolveOnce(std::string_view dos_path, bool for_create, Resolved& out) {
  out.exists = false;
  out.bad_name = false;
  out.statted = false;
  out.type = DT_UNKNOWN;
  out.image = nullptr;
  out.entry = IsoEntry{};
  const std::size_t name_start = FinalNameStart(dos_path);
  const std::string_view dir_part =
      name_start == std::string_view::npos ? std::string_view() : dos_path.substr(0, name_start);
  if (!last_dir_host_.empty() && !dir_part.empty() && dir_part == last_dir_dos_) {
    // Another name in the directory of the name before: its listing is at hand.
    if (last_dir_listing_ == nullptr || last_dir_listing_at_ != listings_changed_) {
      last_dir_listing_ =
          &ListingOf(last_dir_host_, dos_code::kPathNotFound, dos_path, last_dir_confine_);
      last_dir_listing_at_ = listings_changed_;
    } else {
      last_dir_listing_->last_used = ++uses_;
    }
    out.dir.host.assign(last_dir_host_);
    out.dir.listing = last_dir_listing_;
    out.name.assign(dos_path.substr(name_start));
    out.confine.assign(last_dir_confine_);
  } else {
    const ParsedPath parsed = Parse(dos_path);
    if (parsed.image != nullptr) return ResolveOnImage(parsed, dos_path, out);
    const std::size_t dir_count = parsed.names.empty() ? 0 : parsed.names.size() - 1;
    out.dir = ResolveDir(parsed, dir_count, dos_path);
    out.confine = parsed.confine;
    if (parsed.names.empty()) {
      out.name.clear();
      out.host_path = out.dir.host;
      return;
    }
    out.name = parsed.names.back();
    if (!dir_part.empty()) {
      last_dir_dos_ = dir_part;
      last_dir_host_ = out.dir.host;
      last_dir_confine_ = parsed.confine;
      last_dir_listing_ = out.dir.listing;
      last_dir_listing_at_ = listings_changed_;
    }
  }
  out.bad_name = !IsValidName(out.name);
  if (!out.bad_name) {
    // A status of a file always has its kind: one left at zero was not asked for.
    out.st.st_mode = 0;
    const auto real = FindFresh(out.dir, out.name, dos_path, for_create, &out.type, &out.st);
    out.statted = out.st.st_mode != 0;
    if (real) {
      if (real->data() != out.name.data()) out.name.assign(*real);
      out.exists = true;
    }
  }
  JoinHostInto(out.host_path, out.dir.host, out.name);
}

PathResolver::LastDir PathResolver::LastDirOf(std::string_view dos_path) const {
  LastDir last;
  const std::size_t name_start = FinalNameStart(dos_path);
  if (name_start == std::string_view::npos || last_dir_host_.empty() ||
      last_dir_listing_ == nullptr || last_dir_listing_at_ != listings_changed_ ||
      dos_path.substr(0, name_start) != last_dir_dos_) {
    return last;
  }
  last.name = dos_path.substr(name_start);
  if (!IsValidName(last.name)) return LastDir{};
  last.host = &last_dir_host_;
  last.listing = last_dir_listing_;
  return last;
}

void PathResolver::CheckInside(const std::string& host, const std::string& confine,
                               std::string_view dos_path, bool missing_is_outside) {
  auto root = real_roots_.find(confine);
  if (root == real_roots_.end()) {
    char* real = realpath(confine.c_str(), nullptr);
    if (real == nullptr) return;  // the drive itself is gone: its own error follows
    root = real_roots_.emplace(confine, real).first;
    free(real);
  }
  char* real = realpath(host.c_str(), nullptr);
  const int err = errno;
  const bool inside = real != nullptr && IsWithin(real, root->second);
  free(real);
  if (inside) return;
  // A name gone since it was listed is no way out: the caller's own error follows.
  if (real == nullptr && (err == ENOENT || err == ENOTDIR) && !missing_is_outside) return;
  throw DosError(dos_code::kPathFileAccessError, std::string(dos_path), host);
}

int PathResolver::StatIn(const ResolvedDir& dir, std::string_view name,
                         const std::string& host_path, struct stat& st, int flags) {
  if (dir.listing != nullptr && !name.empty()) {
    DirHandle& handle = dir.listing->handle;
    // The descriptor the listing was read by; opened again should it have gone. Where it
    // cannot be had the name is measured by its path, which fails as it would have.
    if (handle.get() < 0) {
      handle = DirHandle(RetryInterrupted(
          [&] { return open(dir.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    }
    if (handle.get() >= 0) {
      name_z_.assign(name);  // a view need not end in a NUL
      return fstatat(handle.get(), name_z_.c_str(), &st, flags);
    }
  }
  return (flags & AT_SYMLINK_NOFOLLOW) != 0 ? lstat(host_path.c_str(), &st)
                                            : stat(host_path.c_str(), &st);
}

int PathResolver::StatInside(const Resolved& resolved, std::string_view dos_path, struct stat& st,
                             bool& is_link, bool by_handle) {
  is_link = false;
  const auto status = [&](int flags) {
    if (by_handle) return StatIn(resolved.dir, resolved.name, resolved.host_path, st, flags);
    return flags != 0 ? lstat(resolved.host_path.c_str(), &st)
                      : stat(resolved.host_path.c_str(), &st);
  };
  if (status(AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(st.st_mode)) return 0;
  is_link = true;
  // A character device (/dev/null, /dev/full) holds no file that could be changed through
  // the link; anything else must lie inside, and a link to nothing could create outside.
  if (status(0) == 0 && S_ISCHR(st.st_mode)) return 0;
  CheckInside(resolved.host_path, resolved.confine, dos_path, true);
  return status(0);
}

// The image's directories are read once each and never change: no freshness checks, and no
// last-directory shortcut (ImageDrive keeps its directories by their path).
void PathResolver::ResolveOnImage(const ParsedPath& parsed, std::string_view dos_path,
                                  Resolved& resolved) {
  resolved.name.clear();
  resolved.confine.clear();
  resolved.dir.listing = nullptr;
  resolved.image = parsed.image;
  resolved.dir.host = parsed.root;
  resolved.host_path = parsed.root;
  try {
    const std::size_t dir_count = parsed.names.empty() ? 0 : parsed.names.size() - 1;
    const IsoDirectory& dir = parsed.image->Directory(parsed.names, dir_count);
    if (parsed.names.empty()) return;
    resolved.name = parsed.names.back();
    resolved.bad_name = !IsValidName(resolved.name);
    if (resolved.bad_name) return;
    if (const auto entry = dir.Find(resolved.name, &resolved.name)) {
      resolved.exists = true;
      resolved.entry = *entry;
    }
  } catch (const ImageError& error) {
    ThrowImageError(error, dos_path, parsed.root);
  }
}

Resolved PathResolver::Resolve(std::string_view dos_path, bool for_create) {
  Resolved resolved;
  ResolveInto(dos_path, resolved, for_create);
  return resolved;
}

template <typename Once>
auto PathResolver::OnceMoreIfStale(std::string_view dos_path, const Once& once) {
  try {
    return once();
  } catch (const StaleCache&) {
    try {
      return once();
    } catch (const StaleCache&) {
      throw DosError(dos_code::kPathNotFound, std::string(dos_path));
    }
  }
}

void PathResolver::ResolveInto(std::string_view dos_path, Resolved& out, bool for_create) {
  OnceMoreIfStale(dos_path, [&] { ResolveOnce(dos_path, for_create, out); });
}

const DirListing* PathResolver::ListingToList(std::string_view dos_dir) {
  return OnceMoreIfStale(dos_dir, [&] { return ListingToListOnce(dos_dir); });
}

const DirListing* PathResolver::ListingToListOnce(std::string_view dos_dir) {
  const ParsedPath parsed = Parse(dos_dir);
  if (parsed.image != nullptr) return nullptr;
  ResolvedDir dir = ResolveDir(parsed, parsed.names.size(), dos_dir);
  const DirListing& listing = *dir.listing;
  bool fresh = false;
  if (!listing.unread && listing.holds_names()) {
    struct stat st {};
    fresh = RetryInterrupted([&] { return stat(dir.host.c_str(), &st); }) == 0 &&
            SameTime(st.st_mtim, listing.mtime);
  }
  if (!fresh) {
    ++listings_changed_;
    just_missing_.clear();
    ReadAgain(dir, dos_dir);
  }
  return listing.holds_names() ? &listing : nullptr;
}

// Our own create changes the directory's time. Resolving the name has just found the
// listing true, so it stays true with the new name added: take the new time, or the next
// name looked up in vain would read the whole directory again.
void PathResolver::NoteCreated(const Resolved& resolved) {
  just_missing_.clear();
  resolved.dir.listing->Add(resolved.name, DT_REG);
  struct stat st {};
  if (stat(resolved.dir.host.c_str(), &st) == 0) resolved.dir.listing->mtime = st.st_mtim;
}

}  // namespace tvr
