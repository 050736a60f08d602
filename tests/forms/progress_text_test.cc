// The progress numbers' texts: exact when they fit their box, else in a unit, never cut; and
// the upload form showing them so.
#include "forms/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "board.h"
#include "forms/start.h"
#include "forms/upload_progress.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/text_box.h"
#include "startup/program.h"

namespace tvr {
namespace {

// Values grow by about 7 times a step while below this, so that the next one still fits.
constexpr std::int64_t kMaxStep = std::numeric_limits<std::int64_t>::max() / 8;

TEST(ProgressNumber, ExactWhenItFitsElseTheSmallestUnitThatDoes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* label;
    std::int64_t value;
    int columns;
    bool blank;
    Quantity quantity;
    std::string text;
  };
  // The boxes show 8 (File Size, Total Uploaded) and 10 (Bytes) columns.
  const Case cases[] = {
      {"zero, no blank", 0, 8, false, Quantity::kBytes, "0"},
      {"zero with the blank", 0, 10, true, Quantity::kBytes, " 0"},
      {"fills the box exactly", 99'999'999, 8, false, Quantity::kBytes, "99999999"},
      {"fills it with the blank", 999'999'999, 10, true, Quantity::kBytes, " 999999999"},
      // "999999 KB" is as long as the number itself.
      {"one digit over: MB, since KB saves nothing", 999'999'999, 8, false, Quantity::kBytes,
       "999 MB"},
      {"1,734,003,199 bytes in the Bytes box", 1'734'003'199, 10, true, Quantity::kBytes,
       " 1734 MB"},
      {"the largest 32-bit file size", 2'147'483'647, 8, false, Quantity::kBytes, "2147 MB"},
      {"rounded down, never up", 1'999'999'999, 8, false, Quantity::kBytes, "1999 MB"},
      {"files counted in thousands", 12'345'678, 8, true, Quantity::kCount, " 12345 K"},
      {"the largest 64-bit number in 8 columns", kMax, 8, true, Quantity::kBytes, " 9223 PB"},
      {"the largest 64-bit number in 7 columns", kMax, 7, true, Quantity::kBytes, " 9 EB"},
      {"the largest 64-bit number in five columns", kMax, 5, true, Quantity::kBytes, " 9 EB"},
      {"the smallest 64-bit number", kMin, 6, false, Quantity::kBytes, "-9 EB"},
      {"a negative number takes no blank", -5, 8, true, Quantity::kBytes, "-5"},
      {"a negative number scales by its size", -123'456'789, 8, false, Quantity::kBytes, "-123 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = ProgressNumber(c.value, c.columns, c.blank, c.quantity);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(static_cast<int>(text.size()), c.columns);
  }
}

// Whatever the number, a box as wide as the contract asks shows it whole, with the number's
// own leading digits: the text read back without its unit begins the number's digits.
TEST(ProgressNumber, NeverLongerThanTheBoxAndAlwaysTheLeadingDigits) {
  struct Case {
    const char* label;
    Quantity quantity;
    bool blank;
    int narrowest;
  };
  const Case cases[] = {
      {"bytes", Quantity::kBytes, false, 6},
      {"bytes with the blank", Quantity::kBytes, true, 7},
      {"counts", Quantity::kCount, false, 5},
      {"counts with the blank", Quantity::kCount, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int columns = c.narrowest; columns <= 12; ++columns) {
      // Values of every length from 1 to 19 digits, with varied digits.
      for (std::int64_t value = 1; value > 0; value = value < kMaxStep ? value * 7 + 3 : -1) {
        const std::string text = ProgressNumber(value, columns, c.blank, c.quantity);
        const std::string shown = text.substr(c.blank ? 1 : 0);
        const std::string digits = shown.substr(0, shown.find(' '));
        const bool ok = static_cast<int>(text.size()) <= columns && digits != "0" &&
                        std::to_string(value).rfind(digits, 0) == 0;
        EXPECT_TRUE(ok) << value << " in " << columns << ": '" << text << "'";
      }
    }
  }
}

// The upload form grown as Continue grows it, showing an entry's progress: what each of
// the number boxes holds, and the row the screen shows.
TEST(UploadProgress, ShowsEveryNumberWholeInItsBox) {
  struct Case {
    const char* label;
    std::int64_t file_size, files_total, bytes_total;
    std::string size_box, files_box, bytes_box;
  };
  const Case cases[] = {
      {"numbers that fit", 20'480, 14, 19'870, "20480", " 14", " 19870"},
      {"as wide as the boxes", 99'999'999, 9'999'999, 999'999'999, "99999999", " 9999999",
       " 999999999"},
      {"a 999,999,999-byte file and 1,734,003,199 bytes", 999'999'999, 12'345'678, 1'734'003'199,
       "999 MB", " 12345 K", " 1734 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::Board board;
    StartUp(board.session);
    ui::Form& start = *board.session.start;
    start.set_height(kStartImportingHeight);
    start.CentreOnScreen();
    start.Show();
    UploadProgress progress;
    progress.EntryWritten({"Games", "GAME.ZIP    ", c.file_size, c.files_total, c.bytes_total});
    ASSERT_TRUE(progress.ShowOn(start));
    EXPECT_EQ(start.Get<ui::TextBox>("Text4").text(), c.size_box);
    EXPECT_EQ(start.Get<ui::TextBox>("Text5").text(), c.files_box);
    EXPECT_EQ(start.Get<ui::TextBox>("Text6").text(), c.bytes_box);
    // On screen, each box's interior holds the whole text, blank-filled to its width.
    board.app.Render();
    const auto in_box = [](const std::string& text, std::size_t width) {
      return "│" + text + std::string(width - text.size(), ' ') + "│";
    };
    const std::string sizes = board.screen.shown().RowText(start.interior_top() + 15);
    const std::string totals = board.screen.shown().RowText(start.interior_top() + 18);
    EXPECT_NE(sizes.find("File Size:" + in_box(c.size_box, 8)), std::string::npos) << sizes;
    EXPECT_NE(totals.find("Total Uploaded:" + in_box(c.files_box, 8)), std::string::npos) << totals;
    EXPECT_NE(totals.find("Bytes:" + in_box(c.bytes_box, 10)), std::string::npos) << totals;
  }
}

}  // namespace
}  // namespace tvr
