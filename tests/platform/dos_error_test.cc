// The failure line: DOS code, message text and paths, on one line whatever the paths hold.
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <string>

namespace tvr {
namespace {

TEST(DosErrorDescribe, IsOneLineWithTheControlBytesOfItsPathsEscaped) {
  struct Case {
    const char* label;
    DosError error;
    std::string line;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.Describe(), c.line);
  }
}

}  // namespace
}  // namespace tvr
