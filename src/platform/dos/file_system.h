// DOS file services on the host: DOS paths (drive letter, backslashes, names in any
// letter case) mapped onto host directories, the DOS file kinds, and DOS error codes.
//
// Every failure is thrown as DosError. Every file handle is move-only and starts out
// not open; any use of a handle that is not open throws code 52, and Close() of a handle
// that is not open is no error. Writes are not buffered: a write that fails (a full disk)
// fails at once, never later at Close(). A handle must not outlive the FileSystem that
// opened it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvr {

enum class Access { kRead, kWrite, kReadWrite };
// Sharing is requested as DOS programs request it; the host does not enforce DOS sharing,
// so it documents intent only.
enum class Sharing { kCompatibility, kDenyNone };

// Drive letters mapped to host directories.
class DriveTable {
 public:
  // `letter` in either case; `host_dir` an absolute host directory (not checked here).
  void Map(char letter, std::string host_dir);
  // The host directory of a drive, nullptr when the letter is not mapped.
  const std::string* Find(char letter) const;
  // Letters in upper case, in letter order.
  const std::map<char, std::string>& drives() const { return drives_; }
  // The drive whose directory holds `host_path` (the longest match), 0 when none does.
  char DriveHolding(std::string_view host_path) const;

 private:
  std::map<char, std::string> drives_;
};

// Kinds of operation that a fault can be injected into.
enum class FileOp { kOpen, kRead, kWrite, kLength, kMeasure, kClose };

// Test seam: make chosen operations fail with a chosen code.
struct Fault {
  FileOp op = FileOp::kOpen;
  std::string
      path_contains;  // matched against the DOS path, ignoring letter case; empty matches all
  int code = 57;
  int skip = 0;   // let this many matching operations pass first
  int times = 1;  // then fail this many times; -1 for ever
};

// The DOS code for a host errno value met during `op`: kOpen for opens and creates, kWrite
// for writes (a refusal is then 70, not 75), any other kind for reads and lengths.
int DosCodeForHostError(int host_errno, FileOp op);

class FaultInjector {
 public:
  void Add(Fault fault) { faults_.push_back(std::move(fault)); }
  void Clear() { faults_.clear(); }
  // Throws DosError when a fault fires for this operation.
  void Check(FileOp op, std::string_view dos_path);
  bool empty() const { return faults_.empty(); }

 private:
  std::vector<Fault> faults_;
};

class FileSystem;
struct OpenFile;  // the host descriptor and the paths it came from; defined in the .cc

// A text file open for input. Lines end at a carriage return (a line feed after it is
// consumed) or at a bare line feed; byte 26 ends the file; a last line without an ending
// is still a line. Lines are returned as bytes, without the ending.
class TextInput {
 public:
  TextInput();
  ~TextInput();
  TextInput(TextInput&&) noexcept;
  TextInput& operator=(TextInput&&) noexcept;

  bool IsOpen() const;
  // True when no line is left.
  bool AtEnd();
  // The next line; code 62 when none is left.
  std::string ReadLine();
  void Close();

 private:
  friend class FileSystem;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A text file open for output; each line is written with carriage return and line feed.
class TextOutput {
 public:
  TextOutput();
  ~TextOutput();
  TextOutput(TextOutput&&) noexcept;
  TextOutput& operator=(TextOutput&&) noexcept;

  bool IsOpen() const;
  void WriteLine(std::string_view line);
  void Close();

 private:
  friend class FileSystem;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A file of fixed-length records, record n (from 1) at byte (n - 1) x length.
class RecordFile {
 public:
  RecordFile();
  ~RecordFile();
  RecordFile(RecordFile&&) noexcept;
  RecordFile& operator=(RecordFile&&) noexcept;

  bool IsOpen() const;
  std::size_t record_length() const;
  std::int64_t Length();
  // Record n; bytes past the end of the file read as zero bytes. REQUIRES: n >= 1.
  std::string ReadRecord(std::int64_t n);
  // Writes `bytes` (cut or zero-filled to the record length) as record n.
  void WriteRecord(std::int64_t n, std::string_view bytes);
  void Close();

 private:
  friend class FileSystem;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A byte stream with a write position that starts at byte 0.
class ByteStream {
 public:
  ByteStream();
  ~ByteStream();
  ByteStream(ByteStream&&) noexcept;
  ByteStream& operator=(ByteStream&&) noexcept;

  bool IsOpen() const;
  std::int64_t Length();
  // Writes at the current position, which then advances.
  void Write(std::string_view bytes);
  void Close();

 private:
  friend class FileSystem;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Resolves DOS paths and opens files.
//
// A path is "X:" plus a path from that drive's root, or a path relative to the current
// directory. "\" and "/" both separate. ".." never climbs above the drive's root (for a
// relative path: above the current directory). Each name is matched exactly first, then
// without regard to letter case (ASCII and code page 850 letters); a created file takes
// the name as given. Directory listings are cached, and creates keep the cache true.
//
// Host errors map to DOS codes: missing file 53, missing directory on the way 76, drive not
// in the table 68, drive directory gone 71, open or create refused 75, write refused 70,
// disk full 61, I/O error 57, a zero byte or a character DOS refuses in a name 64.
class FileSystem {
 public:
  // `current_dir` is the host directory that relative paths start from.
  FileSystem(DriveTable drives, std::string current_dir);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  const DriveTable& drives() const;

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

  // The host path a DOS path resolves to (the file itself may be missing).
  std::string HostPath(std::string_view dos_path);

  FaultInjector& faults();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvr
