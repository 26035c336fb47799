/*
 * Handlers for the online window's submit, load and quick-compare actions. Submitting and
 * comparing each open a modal dialog. Loading reads a chosen .save package with the configured key
 * and password and, on success, shows its record with the saved mark; any failure shows a centred
 * error and resets the window.
 */
#include <QFile>
#include <QFileDialog>
#include <memory>

#include "base/text.h"
#include "qtsupport/busy_cursor.h"
#include "qtsupport/message_box.h"
#include "online/http_client.h"
#include "online/online_window.h"
#include "online/qcompare_dialog.h"
#include "online/result_package.h"
#include "online/submit_dialog.h"
#include "qtsupport/qt_text.h"
#include "qtsupport/wait_ticks.h"

namespace lumbrix {

void Submit1Click(OnlineMainWindow& window, const OnlineServices& services) {
  QWidget* owner = window.OwnerWidget();
  if (owner) owner->repaint();
  // The owner is repainted on both sides of the pause, so it is drawn before the modal dialog
  // takes over.
  WaitTicks(100);
  if (owner) owner->repaint();
  Tfhwbot dialog(window, services);
  dialog.exec();
}

void Load1Click(OnlineMainWindow& window, const OnlineServices& services) {
  QWidget* owner = window.OwnerWidget();
  std::filesystem::path file;
  {
    QFileDialog dialog(owner, QString(), QFile::decodeName(services.programFolder.c_str()), QStringLiteral("Savefiles (*.save)"));
    dialog.setObjectName(QStringLiteral("JvOpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    file = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  }

  auto fail = [&](const char* text) {
    ShowCentredMessage(owner, text, QMessageBox::Critical, QMessageBox::Ok);
    window.RunReset();
  };
  static constexpr const char* kGeneral = "    Cannot load saved result! (General error)     ";
  static constexpr const char* kVersion = "    Cannot load saved result! (Version mismatch)     ";

  PackageReadResult result;
  try {
    // The size is checked before any reading, and an exception from either step counts as a
    // general error.
    if (!PackageSizeAcceptable(GetFileSize64(file))) return fail(kGeneral);
    result = ReadResultPackageFile(file, window.OnlineTexts().statusPanel0, services.settings.packageKey,
                                   services.settings.packagePassword);
  } catch (...) {
    return fail(kGeneral);
  }
  switch (result.status) {
    case PackageStatus::Unreadable:
      return fail(kGeneral);
    case PackageStatus::VersionMismatch:
      // Only the Ok case changes the shown record; both failures go through fail, which also
      // resets the window.
      return fail(kVersion);
    case PackageStatus::Ok:
      window.ApplyDisplayRecord(result.record);
      window.ShowSavedMark();
      return;
  }
}

void qcompare1Click(OnlineMainWindow& window, const OnlineServices& services) {
  std::unique_ptr<Tfqcompare> dialog;
  {
    // The busy cursor covers only construction and FormShow and is restored when this block ends,
    // before the modal exec; the dialog is held outside the block so it outlives the cursor.
    BusyCursor busy;
    dialog = std::make_unique<Tfqcompare>(window, services);
    dialog->FormShow();
  }
  dialog->exec();
}

}  // namespace lumbrix
