// DOS error codes, their message texts, and the exception that carries one.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace tvr {

// The numeric file and device error codes the system speaks.
namespace dos_code {
constexpr int kOutOfMemory = 7;
constexpr int kBadFileNameOrNumber = 52;  // use of a file that is not open
constexpr int kFileNotFound = 53;
constexpr int kDeviceIoError = 57;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadRecordNumber = 63;  // record number 0 or beyond the largest file
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;       // no file handle left (the host's EMFILE, ENFILE)
constexpr int kDeviceUnavailable = 68;  // drive letter not in the drive table
constexpr int kPermissionDenied = 70;   // a write refused
constexpr int kDiskNotReady = 71;       // mapped drive whose directory is gone
constexpr int kDiskMediaError = 72;     // not given by this system's file services; retried
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
}  // namespace dos_code

// The message text of a code ("File not found" for 53); "Unknown error" for codes
// outside the table.
std::string_view DosMessage(int code);

// `text` fit for one line of a report: each control byte (0 to 31, and 127) as "\xNN", so
// that a zero byte or a line feed in a path can neither hide nor split the line.
std::string EscapeControlBytes(std::string_view text);

// A path or a name as a message quotes it, so that a damaged record cannot make a line of
// hundreds of characters: each name in `text` (the bytes between "\", "/" and blanks)
// that would show as more than kMessageNameWidth characters (a control byte shows as the
// four of "\xNN") keeps its first characters and its last 8 and says how many bytes were
// cut between them: "C:\BBS\ABCDEF...[412 bytes cut]...WXYZ.DAT". The bytes kept are returned
// as they were, for the caller to escape or convert.
inline constexpr std::size_t kMessageNameWidth = 40;
std::string ShortenedForMessage(std::string_view text);

// A failed file or device operation. what() is the code's message text.
class DosError : public std::exception {
 public:
  explicit DosError(int code, std::string dos_path = {}, std::string host_path = {});

  int code() const { return code_; }
  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }
  const char* what() const noexcept override;

  // One line for the operator: "76 Path not found: D:\_BBS\DIRS.TXT (/mnt/cd/_bbs/dirs.txt)",
  // each path shortened (ShortenedForMessage) and its control bytes escaped.
  std::string Describe() const;

 private:
  int code_;
  std::string dos_path_;
  std::string host_path_;
};

}  // namespace tvr
