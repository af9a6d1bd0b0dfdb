// The finish dialog: tells the user that a run completed. Created once at
// start-up, hidden, and shown modally after every fully successful run.
#pragma once

#include <QDialog>

namespace flightleak::gui {

// Object names "FinishForm" and "BitBtn1" (the OK button, which closes it)
// stay as users' scripts and the tests know them.
class FinishDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FinishDialog(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace flightleak::gui
