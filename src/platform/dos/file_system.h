// DOS file services on the host: DOS paths (drive letter, backslashes, names in any
// letter case) mapped onto host directories and disc images, the DOS file kinds, and DOS
// error codes.
//
// Every failure is thrown as DosError. The file kinds and their rules are in files.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/descriptor.h"
#include "platform/dos/drive_table.h"
#include "platform/dos/faults.h"
#include "platform/dos/files.h"
#include "platform/dos/host_error.h"
#include "platform/dos/path_resolver.h"
#include "platform/dos/stat_ahead.h"

namespace tvr {

// How long a hold waits for another program's lock on a board file before it is taken as
// busy.
inline constexpr std::chrono::milliseconds kBoardLockWait{2000};

// The hold of a board (FileSystem::HoldCurrentDirectory): the board directory's descriptor
// and those of the board files it locks.
class BoardHold {
 public:
  BoardHold(Descriptor directory, std::vector<Descriptor> files)
      : directory_(std::move(directory)), files_(std::move(files)) {}

 private:
  Descriptor directory_;
  std::vector<Descriptor> files_;
};

// Sharing is requested as DOS programs request it; the host does not enforce DOS sharing,
// so it documents intent only.
enum class Sharing { kCompatibility, kDenyNone };

// Resolves DOS paths (see PathResolver) and opens files. A created file takes the name as
// given, and creates keep the directory cache true.
//
// Host errors map to DOS codes: missing file 53, missing directory on the way 76, drive not
// in the table 68, drive directory gone 71, open or create refused 75, write refused 70,
// disk full 61, I/O error 57, a zero byte or a character DOS refuses in a name 64, a link
// that leads out of its drive 75. On a disc image: a create or an open for writing 75, a
// damaged image 57.
class FileSystem {
 public:
  // `current_dir` is the host directory that relative paths start from.
  FileSystem(DriveTable drives, std::string current_dir);
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  const DriveTable& drives() const { return resolver_.drives(); }
  // The host directory that relative DOS paths start from: the board's.
  const std::string& current_dir() const { return resolver_.current_dir(); }

  // Missing file: code 53.
  TextInput OpenTextInput(std::string_view dos_path);
  // Created, or emptied when it exists.
  TextOutput OpenTextOutput(std::string_view dos_path);
  // Created empty when missing.
  RecordFile OpenRecordFile(std::string_view dos_path, std::size_t record_length, Access access,
                            Sharing sharing);
  // Created empty when missing.
  ByteStream OpenByteStream(std::string_view dos_path, Access access, Sharing sharing);
  // The length of a file, without creating or changing anything; nullopt when the file does
  // not exist or its name cannot exist on a DOS disc. Failures on the way (a drive that is
  // not mapped, a missing directory) still throw.
  std::optional<std::int64_t> MeasureLength(std::string_view dos_path);
  // MeasureLength for a caller that opens `dos_path` with a create when this finds nothing
  // (OpenByteStream, OpenRecordFile): a name that its directory's listing lacks, the
  // directory unchanged since it was read, is not asked of the host, since the create then
  // opens a file made since under that very name as it is.
  std::optional<std::int64_t> MeasureBeforeCreate(std::string_view dos_path);

  // Measuring ahead, for a reader that measures a listing's files in order: after a
  // MeasureLength of a file in a host directory, the names of the files listed after it in
  // the same directory may be handed (MeasureAhead) while WantsNamesAhead says so, and
  // threads measure them while the reader goes on. MeasureLength then takes a regular
  // file's length from there when it is in; anything else it measures as it always does,
  // so what it gives, throws and counts is the same either way.
  //
  // The threads that measure ahead; 0 measures nothing ahead. Ends what is ahead.
  void SetMeasureThreads(unsigned threads);
  unsigned measure_threads() const { return ahead_->threads(); }
  // Whether names are wanted now (room for many more, and the file measured last lay in a
  // host directory whose listing still holds); `room` gets how many more fit, and `again`
  // whether none are ahead any more, so that the names after the file measured last are
  // wanted, even those handed before.
  bool WantsNamesAhead(std::size_t& room, bool& again);
  // Hands the next names listed in the directory of the file measured last, at most the
  // room WantsNamesAhead gave; a name that cannot be measured ahead holds its place.
  void MeasureAhead(std::span<const std::string_view> names);
  // Hands the files listed at the start of the listing `dos_path` before it is opened and
  // read, for the files measured next lie in its directory: the threads measure them while
  // the reader does the rest of its work first. The listing is read here for this alone, as
  // far as one buffer of it, outside the fault seam; a failure on the way leaves nothing
  // ahead. `file_names` gets each whole line of it, as TextInput gives them, and adds the
  // name of the file the line lists, if any. The next OpenTextInput of `dos_path`, when the
  // path still leads to the same regular file, goes on with what was read here (the seam
  // sees that open and every read as its own). A listing looked at so already, its names
  // still ahead and the listings unchanged since, is left as it is.
  using LineNames =
      std::function<void(std::string_view line, std::vector<std::string_view>& names)>;
  void MeasureAheadFromListing(std::string_view dos_path, const LineNames& file_names);
  // Drops the names ahead, at the end of a listing, and closes a listing looked at and not
  // opened since; the directory's handle is let go once no thread uses it.
  void EndMeasureAhead();
  // Test seam.
  StatAhead& stat_ahead() { return *ahead_; }

  // The host path a DOS path resolves to (the file itself may be missing).
  std::string HostPath(std::string_view dos_path);
  // HostPath, for a name that is to be used as it resolves: when the name itself is a link,
  // it must lead inside its drive, as a name on the way to a file must. Throws 75 for a link
  // that leads out of the drive, to nothing or round in a loop.
  std::string HostPathInside(std::string_view dos_path);

  // Calls `each` with every name in the host directory `dos_path` (".", ".." and all, in the
  // order the directory gives them; files this program created since it was read last come
  // last); the only way the program lists a directory. Names only: nothing is measured, so a
  // directory of many files costs one read of it, which the lookups of names in it share
  // (PathResolver::ListingToList): listed again unchanged, it is not read again. `each` may not
  // use this FileSystem. A directory that cannot be opened or read to its end throws
  // DosError.
  void ListDirectory(std::string_view dos_path,
                     const std::function<void(std::string_view name)>& each);

  // Throws unless `dos_path` is a directory in which files can be created and written:
  // 76 when it is missing or not a directory, 75 when it may not be written or is a link
  // that leads out of its drive (HostPathInside).
  void RequireWritableDirectory(std::string_view dos_path);

  // Whether `dos_path` lies on a disc, where nothing may ever be written: on a drive that is
  // a disc image, on a CD or DVD file system (iso9660, udf), or, when `cd_drive` is a drive
  // letter (either case) of a drive other than the one that holds the current directory (the
  // board's), inside that drive's host directory, by the host path the DOS path resolves
  // to, so that another letter mapped onto the disc's directory leads there too.
  // Creates nothing. Failures on the way throw DosError, as HostPath does.
  bool LiesOnDisc(std::string_view dos_path, char cd_drive = 0);

  // Removes a file; a missing one is code 53.
  void Remove(std::string_view dos_path);
  // Renames `from` to `to` in one step, replacing `to` when it exists (both on one drive).
  void Rename(std::string_view from, std::string_view to);
  // Makes the directory entry of `dos_path` (a create, remove or rename in its directory)
  // durable before it returns.
  void SyncDirectoryOf(std::string_view dos_path);

  // Makes durable everything written on the file systems that hold the directories of
  // `dos_paths` (their files' data and the directories' entries): one syncfs(2) a file
  // system, where a sync of each file would commit the disk's journal once a file.
  void SyncFileSystemsOf(const std::vector<std::string>& dos_paths);

  // Takes the hold on the current directory (the board's) that a run changing the board
  // keeps for as long as it runs, so that two runs of this program never change one board
  // at once, and that DOS programs sharing the board see: nullopt while another run, or
  // another program, holds it. The hold is an advisory lock (flock) on the directory, and a
  // write lock (an open-file-description fcntl lock over the whole file) on each of
  // `board_files` that is there: DOS emulators map a program's share modes and region locks
  // onto fcntl locks on the files themselves, so each side sees the other's. A lock another
  // program holds on one of them is waited for up to kBoardLockWait, then taken as busy.
  // Released when the hold is destroyed. A directory that cannot be opened throws DosError.
  std::optional<BoardHold> HoldCurrentDirectory(
      std::initializer_list<std::string_view> board_files = {});

  // The files this FileSystem opened hold a pointer to it.
  FaultInjector& faults() { return faults_; }

 private:
  // Opens a DOS path with open(2) `flags`; `creating` when O_CREAT may make the file.
  Descriptor Open(std::string_view dos_path, int flags, bool creating, Access access);
  // Open, once the fault seam has seen the open.
  Descriptor OpenSeen(std::string_view dos_path, int flags, bool creating, Access access);
  Descriptor OpenOnImage(const Resolved& resolved, std::string_view dos_path, int flags,
                         bool creating);
  // MeasureLength, resolving `dos_path` as for a create when `for_create`.
  std::optional<std::int64_t> Measure(std::string_view dos_path, bool for_create);

  PathResolver resolver_;
  FaultInjector faults_;
  Resolved measured_;  // MeasureLength's, reused from one file to the next
  // Whether measured_ is a host file's, resolved when the listings were at measured_at_.
  bool measured_on_host_ = false;
  std::uint64_t measured_at_ = 0;
  std::unique_ptr<StatAhead> ahead_;
  std::uint64_t ahead_at_ = 0;  // the listings when the directory ahead was begun
  std::string not_ahead_;       // a directory that could not be begun in this area
  // The seam of the reads made only to look ahead, which no test fails or counts.
  FaultInjector unseen_;
  // The listing MeasureAheadFromListing read, kept open with its first buffer for the open
  // of it that follows: that open takes it over instead of opening and reading it again.
  TextInput looked_ahead_;
};

// Drops what is measured ahead when it goes, however the files measured end: a listing's
// lines, or any run of files measured in turn.
class AheadEnds {
 public:
  explicit AheadEnds(FileSystem& fs) : fs_(fs), exceptions_(std::uncaught_exceptions()) {}
  AheadEnds(const AheadEnds&) = delete;
  AheadEnds& operator=(const AheadEnds&) = delete;
  ~AheadEnds() {
    if (!keep_ || std::uncaught_exceptions() > exceptions_) fs_.EndMeasureAhead();
  }

  // What is ahead from now on belongs to the files measured next, after this run of them:
  // it is dropped only when an exception ends the run.
  void KeepNext() { keep_ = true; }

 private:
  FileSystem& fs_;
  int exceptions_;
  bool keep_ = false;
};

}  // namespace tvr
