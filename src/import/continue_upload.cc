// The upload form's Continue.
#include "import/continue_upload.h"

#include <string_view>

#include "forms/prestart.h"
#include "forms/upload_log.h"
#include "import/error_policy.h"
#include "import/night_owl.h"
#include "import/walnut_creek.h"

namespace tvr {

namespace {

// Steps 5 and 6: one family's index opened, then its importer run. An index that could not
// be opened (and whose failure was skipped) leaves nothing to import.
void ImportFamily(const Steps& run, int family, std::string_view index_path,
                  void (*importer)(Session&)) {
  Session& session = run.session();
  int choice = -1;
  run([&] { choice = session.prestart->Get<ui::ComboBox>("COMBO1").ListIndex(); });
  if (choice != family) return;
  if (!run([&] {
        session.index_file = session.fs.OpenTextInput(session.cd_drive + std::string(index_path));
      })) {
    return;
  }
  run([&] { importer(session); });
}

}  // namespace

void ContinueUpload(Session& session) {
  // 1. The Continue policy is in force for every step below.
  Steps run(session, Policy::kContinue);
  // 2. The progress fields come into view.
  run([&] {
    session.start->set_height(23);
    session.start->CentreOnScreen();
  });
  // 3.
  run([&] {
    session.start->Get<ui::CommandButton>("Command1").set_enabled(false);
    session.start->Get<ui::CommandButton>("Command2").set_enabled(false);
  });
  // 4.
  run([&] { session.cd_drive = session.start->Get<ui::DriveListBox>("Drive1").Drive(); });
  // 5, 6. The choice is read anew for each family.
  ImportFamily(run, kWalnutCreekChoice, "\\_bbs\\dirs.txt", ImportWalnutCreek);
  ImportFamily(run, kNightOwlChoice, "\\night\\text\\dir0", ImportNightOwl);
  // 7.
  run([&] { LogTotals(session); });
  // 8. Closing a file that was never opened is no error.
  run([&] { session.CloseAll(); });
  // 9.
  session.app.Render();
  EndRun(session, 0);
}

}  // namespace tvr
