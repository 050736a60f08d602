// The failure line: DOS code, message text and paths, on one line whatever the paths hold.
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <string>

namespace tvr {
namespace {

// The expected lines hold only the parts their case gives: the code and its text, a colon when a
// DOS path follows, and parentheses when there is a host path.
TEST(DosErrorDescribe, IsOneLineWithTheControlBytesOfItsPathsEscaped) {
  struct Case {
    const char* label;
    DosError error;
    std::string line;
  };
  // A name ends at a separator or a blank and is measured as it is shown: above 40 characters it
  // keeps the first 32 and the last 8, while the cut is counted in bytes. So 100 letters lose 60,
  // and 50 + 1 + 9 lose 20. Twenty 0x01 bytes show as 80 characters: 8 bytes (32 characters) and 2
  // bytes (8 characters) stay, 10 are cut. Two names of 30 joined by a blank stay whole.
  const Case cases[] = {
      {"code only", DosError(dos_code::kDiskFull), "61 Disk full"},
      {"DOS and host path", DosError(53, "D:\\_BBS\\DIRS.TXT", "/mnt/cd/_bbs/dirs.txt"),
       "53 File not found: D:\\_BBS\\DIRS.TXT (/mnt/cd/_bbs/dirs.txt)"},
      {"zero bytes of an empty field", DosError(64, std::string(3, '\0') + "\\CD000000.DAT"),
       "64 Bad file name: \\x00\\x00\\x00\\CD000000.DAT"},
      {"line feed, carriage return, tab, Esc and DEL",
       DosError(75, "C:\\A\nB\rC\tD", "/board/a\x1b[2Jb\x7f"),
       "75 Path/File access error: C:\\A\\x0aB\\x0dC\\x09D (/board/a\\x1b[2Jb\\x7f)"},
      {"code page 850 and UTF-8 bytes stay", DosError(53, "C:\\\x82T\xC9", "/b/\xC3\xA9t\xC3\xA9"),
       "53 File not found: C:\\\x82T\xC9 (/b/\xC3\xA9t\xC3\xA9)"},
      {"a code outside the table", DosError(99, "X"), "99 Unknown error: X"},
      {"the disk-media error, which the policy retries", DosError(72, "D:\\A"),
       "72 Disk-media error: D:\\A"},
      {"an overlong name is cut, in either path, its other names kept",
       DosError(76, "C:\\" + std::string(100, 'A') + "\\X.DAT",
                "/b/" + std::string(50, 'B') + "." + std::string(9, 'b')),
       "76 Path not found: C:\\" + std::string(32, 'A') + "...[60 bytes cut]..." +
           std::string(8, 'A') + "\\X.DAT (/b/" + std::string(32, 'B') + "...[20 bytes cut]..." +
           std::string(8, 'b') + ")"},
      {"an unprintable name: each control byte shows as four characters",
       DosError(64, std::string(20, '\x01') + "\\CD000000.DAT"),
       "64 Bad file name: " + std::string("\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01") +
           "...[10 bytes cut]...\\x01\\x01\\CD000000.DAT"},
      {"40 characters are kept whole, and a blank ends a name",
       DosError(53, "C:\\" + std::string(40, 'C'),
                "/b/" + std::string(30, 'D') + " " + std::string(30, 'E')),
       "53 File not found: C:\\" + std::string(40, 'C') + " (/b/" + std::string(30, 'D') + " " +
           std::string(30, 'E') + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole line is compared, so a byte escaped without need fails as surely as one left raw.
    EXPECT_EQ(c.error.Describe(), c.line);
  }
}

}  // namespace
}  // namespace tvr
