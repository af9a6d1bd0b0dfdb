// The finish dialog: tells the user that a run completed. Created once at
// start-up, hidden, and shown modally after every fully successful run.
#pragma once

#include <QDialog>

class TFinishForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFinishForm(QWidget* parent = nullptr);

  // The OK button: closes the dialog.
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
};
