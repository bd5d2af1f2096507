#pragma once
// The daily-run dialog `TfrmMntPorta` ("Configurações:"): the hour of the daily actions and the
// replication switch of the parameters row. It only shows and returns what was typed; the tray
// menu's handler (TMainForm::mnuAlterarPortadoServidorClick) fills it, asks for confirmation and
// stores. User-interface thread only.

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;

class TfrmMntPorta : public QDialog {
 public:
  // Parent may be null (the dialog then belongs to the application).
  explicit TfrmMntPorta(QWidget* Parent = nullptr);

  QSpinBox* edtHorario = nullptr;         // hour, 0 to 23
  QCheckBox* edtReplicarLojas = nullptr;  // "Replicar Lojas"
  QPushButton* btnOk = nullptr;           // result Accepted
  QPushButton* btnCancelar = nullptr;     // result Rejected
};
