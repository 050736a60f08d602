// DOS paths resolved to host paths through cached directory listings.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos/dir_listing.h"
#include "platform/dos/drive_table.h"
#include "platform/dos/image_drive.h"

namespace tvr {

// A host directory and its cached listing (none on a disc image). `listing` points into the
// resolver's cache and stays valid until the resolver next reads or drops a listing.
struct ResolvedDir {
  std::string host;
  DirListing* listing = nullptr;
};

// Where a DOS path leads: the host directory that holds the final name, and the name.
struct Resolved {
  ResolvedDir dir;
  std::string name;       // the final name as resolved (the real name when it exists)
  std::string host_path;  // dir.host + name, or dir.host for a root
  bool exists = false;    // the directory's listing holds the name
  bool bad_name = false;  // the final name has a byte DOS refuses
  // On a host drive, when the name exists: its type as its directory listed it (DT_REG,
  // DT_DIR ...), DT_UNKNOWN when the listing could not tell.
  unsigned char type = 0;
  // On a drive that is a disc image: the drive (dir.host and host_path are then the image's
  // path) and, when the name exists, its directory record.
  ImageDrive* image = nullptr;
  IsoEntry entry;
  // On a host drive: the drive's directory, which nothing resolved may lead out of.
  std::string confine;
  // Whether the name was found by asking the host for it (its directory not read yet): `st`
  // is then its status as fstatat(2) gave it, without following a link.
  bool statted = false;
  struct stat st {};
};

// Resolves DOS paths to host paths.
//
// A path is "X:" plus a path from that drive's root, or a path relative to the current
// directory. "\" and "/" both separate. ".." never climbs above the drive's root (for a
// relative path: above the current directory). Each name is matched exactly first, then
// without regard to letter case (ASCII and code page 850 letters). A directory is opened
// at its first use and its names are asked of the host one by one (exactly, then in
// capitals, then in small letters) until a name is not found so, or a second is found in
// other letters than asked; only then is it read whole, and from then on every directory
// of its drive as soon as it is opened. Directory listings are cached; a name missing from
// a listing is checked against the host before it counts as missing, and a listing is read
// again when its directory changed.
//
// Failures on the way throw DosError: drive not in the table 68, drive directory gone 71,
// missing directory on the way 76, a character DOS refuses in a directory name 64.
//
// Each host drive is a confinement: a link inside a drive's directory may be followed while
// it leads to a place inside that directory; one that leads outside it (or to nothing, or
// round in a loop) gives 75. A link to a character device (/dev/null) is followed: no file
// can be changed through it. A relative path is confined to the drive that holds the current
// directory, or to the current directory when no drive does.
//
// A drive whose path is a regular file or a block device is a disc image (ImageDrive): its
// names come from the image's directories, which never change, and its failures carry the
// image's path and what is wrong with it as the host path.
class PathResolver {
 public:
  // `current_dir` is the host directory that relative paths start from. Each drive's path
  // is looked at once, here, to tell a disc image from a directory.
  // A directory of more than `most_names_held` names keeps only their hashes (DirListing).
  PathResolver(DriveTable drives, std::string current_dir,
               std::size_t most_names_held = DirListing::kMostNamesHeld);

  const DriveTable& drives() const { return drives_; }
  const std::string& current_dir() const { return current_dir_; }

  // Where `dos_path` leads. The final name may be missing (`exists` false) or one DOS
  // refuses (`bad_name` true; it is then not looked up).
  // `for_create`: the caller creates the final name when it is missing (an open with
  // O_CREAT, which opens one made since under that very name as it is), so a name just
  // found missing need not be looked for again, nor a name its directory's listing lacks
  // asked of the host as it is spelt.
  Resolved Resolve(std::string_view dos_path, bool for_create = false);
  // The same into `out`, whose strings keep their storage: the files of a listing are
  // measured one after another without allocating.
  void ResolveInto(std::string_view dos_path, Resolved& out, bool for_create = false);

  // The status of a resolved host file as stat(2) gives it, following a link only when it
  // leads inside `resolved.confine`: 0, or -1 with errno set (ENOENT for a name not there).
  // `is_link` tells whether the name is a link. Throws 75 for a link that leads outside,
  // nowhere, or round in a loop. REQUIRES: a host path (not on an image).
  // `by_handle`: stat the name relative to its directory's open handle (fstatat), opened at
  // the first and held with its listing, for the many files of one directory measured in a
  // row; the link checks are made relative to it as well. REQUIRES then: `resolved` came
  // from the latest Resolve.
  int StatInside(const Resolved& resolved, std::string_view dos_path, struct stat& st,
                 bool& is_link, bool by_handle = false);

  // The directory of the path resolved last, when `dos_path` is a name of DOS's in that
  // very directory and its listing still holds: `host` and `listing` as a Resolved has them
  // (null when the path lies elsewhere), `name` the final name. Nothing is looked up.
  struct LastDir {
    const std::string* host = nullptr;
    DirListing* listing = nullptr;
    std::string_view name;
  };
  LastDir LastDirOf(std::string_view dos_path) const;

  // The listing of the directory `dos_dir`, true now, for listing its names (ForEachName:
  // the directory's order, the names of our own creates since it was read last): read
  // afresh unless it was read whole, holds its names and the directory's time is still the
  // one it was read at. A directory listed again with nothing changed since costs one stat,
  // and the lookups after a listing find its names read. Null on a disc image or when the
  // listing keeps only its names' hashes. Valid until the resolver is used again. A
  // directory that cannot be opened or read throws DosError.
  const DirListing* ListingToList(std::string_view dos_dir);

  // Drops every cached listing and directory, for when a host call showed them stale.
  void Forget();
  // Drops the listing of the host directory `host` alone, for our own removal or rename of
  // a file in it: the directories themselves and the other listings stay as they are.
  void ForgetListing(const std::string& host);
  // Moves on whenever a listing is read or dropped: a Resolved's listing holds while it
  // stays as it was when that Resolved was made.
  std::uint64_t listings_changed() const { return listings_changed_; }

  // Records our own create of `resolved`'s missing final name, so that its listing stays
  // true. REQUIRES: `resolved` came from the latest Resolve.
  void NoteCreated(const Resolved& resolved);

 private:
  const DirListing* ListingToListOnce(std::string_view dos_dir);
  // Thrown when a cached answer turned out wrong; what failed is resolved once more from
  // scratch (OnceMoreIfStale).
  struct StaleCache {};
  // `once()`, and once more when it throws StaleCache; directories that vanish again as
  // soon as they were listed afresh are missing.
  template <typename Once>
  static auto OnceMoreIfStale(std::string_view dos_path, const Once& once);
  // A DOS path split into the host directory it starts from and its normalised names.
  struct ParsedPath {
    std::string root;
    bool on_drive = false;
    ImageDrive* image = nullptr;     // the drive when it is a disc image
    std::string confine;             // see Resolved::confine
    std::vector<std::string> names;  // no empty names, no "." or ".."
  };

  ParsedPath Parse(std::string_view dos_path) const;
  // `confine`: the drive's directory (Resolved::confine) the listing lies on.
  DirListing& ListingOf(const std::string& host, int missing_code, std::string_view dos_path,
                        const std::string& confine);
  ResolvedDir ResolveDir(const ParsedPath& parsed, std::size_t count, std::string_view dos_path);
  // The real name, valid until the listing next changes; a view of `name` when it was made
  // under that very name since the listing was read.
  // `type` (when given) gets the name's type as listed.
  // `st` (when given) gets the name's status when it was asked of the host (FindUnread),
  // and is left alone otherwise.
  std::optional<std::string_view> FindFresh(ResolvedDir& dir, std::string_view name,
                                            std::string_view dos_path, bool for_create = false,
                                            unsigned char* type = nullptr,
                                            struct stat* st = nullptr);
  // FindFresh's look in a listing not read yet; nullopt when the name was not found so,
  // and the listing must be read. `cased`: found in another letter case. The view is valid
  // until the next look.
  std::optional<std::string_view> FindUnread(ResolvedDir& dir, std::string_view name,
                                             unsigned char* type, struct stat* st, bool& cased);
  // Reads an unread listing in place, by its own handle; listings_changed() moves on.
  void ReadUnread(ResolvedDir& dir, std::string_view dos_path);
  // Reads the directory of a listing found stale afresh, in place, by its path.
  void ReadAgain(ResolvedDir& dir, std::string_view dos_path);
  // FindFresh's look in a listing that does not hold its names. The view is valid until
  // the next look.
  std::optional<std::string_view> FindUnheld(ResolvedDir& dir, std::string_view name,
                                             std::string_view dos_path, unsigned char* type);
  void ResolveOnce(std::string_view dos_path, bool for_create, Resolved& out);
  void ResolveOnImage(const ParsedPath& parsed, std::string_view dos_path, Resolved& out);
  // The status of `name` in `dir` by fstatat(2) relative to the directory's open handle
  // (`flags` AT_SYMLINK_NOFOLLOW or 0), or of `host_path` when no handle can be had or the
  // name is empty (a root): 0, or -1 with errno set.
  int StatIn(const ResolvedDir& dir, std::string_view name, const std::string& host_path,
             struct stat& st, int flags);
  // Throws 75 naming `host` when its real path lies outside the real path of `confine`,
  // or cannot be had (a loop of links; when `missing_is_outside`, a link to nothing).
  void CheckInside(const std::string& host, const std::string& confine, std::string_view dos_path,
                   bool missing_is_outside);

  DriveTable drives_;
  std::map<char, std::unique_ptr<ImageDrive>> images_;  // the drives that are disc images
  std::string current_dir_;
  // Listings by host directory, at most a few; nodes are stable, so a ResolvedDir may point
  // into it until the next listing is read.
  std::unordered_map<std::string, DirListing> listings_;
  std::uint64_t uses_ = 0;
  // Moves on whenever a listing is read or dropped, so that a pointer kept into listings_
  // can tell whether it still holds.
  std::uint64_t listings_changed_ = 0;
  // Host directories of resolved DOS directories, by root + '\0' + the names joined with '/'.
  std::unordered_map<std::string, std::string> dirs_;

  // The directory part of the last path resolved (up to its last separator) and its host
  // directory: the files of one listing are looked up one after another in one directory.
  std::string last_dir_dos_;
  std::string last_dir_host_;
  std::string last_dir_confine_;
  DirListing* last_dir_listing_ = nullptr;  // its listing, while listings_changed_ is as then
  std::uint64_t last_dir_listing_at_ = 0;
  // Real paths (no links, no "..") of the confining directories, by their drive path.
  std::unordered_map<std::string, std::string> real_roots_;
  // Host directories below a drive's own that are directories and no links, as are all
  // their parents up to the drive's: they lie inside without asking for their real path.
  std::unordered_set<std::string> plain_dirs_;
  // The host path of the last name found missing by FindFresh with its listing checked
  // fresh. A create that looks for it next (a measure, then an open with O_CREAT) is
  // answered without asking again: if another program made it meanwhile, the open finds it
  // all the same. Cleared by any change to a listing and by any other look.
  std::string just_missing_;
  // The name StatIn measures, NUL-terminated, its storage reused from name to name.
  std::string name_z_;
  std::size_t most_names_held_;
  // FindUnheld's path and the real name it found, their storage reused.
  std::string unheld_path_;
  std::string unheld_name_;
  // FindUnread's name in another letter case, its storage reused.
  std::string unread_name_;
  // The drives (by their directory) whose directories are read as soon as they are opened:
  // one of them had to be read for its names asked in other letters than its own.
  std::unordered_set<std::string> read_at_once_;
};

}  // namespace tvr
