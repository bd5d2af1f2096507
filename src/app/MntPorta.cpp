/*
 * Builds the fixed-size daily-run settings dialog in code. It has an hour spin box limited to 0 to
 * 23, the store-replication check box, and Ok and Cancel buttons wired to accept and reject. It
 * reads and stores no values of its own.
 */
#include "app/MntPorta.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "util/ui/UtilQv_UI.h"

TfrmMntPorta::TfrmMntPorta(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmMntPorta"));
  setWindowTitle(QString::fromUtf8("Configurações:"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("Horário das Ações Diárias:"), this));
  edtHorario = new QSpinBox(this);
  edtHorario->setRange(0, 23);
  layout->addWidget(edtHorario);
  edtReplicarLojas = new QCheckBox(QStringLiteral("Replicar Lojas"), this);
  edtReplicarLojas->setToolTip(QString::fromUtf8("Ativa a replicação de dados entre as lojas."));
  layout->addWidget(edtReplicarLojas);
  auto* botoes = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("&Ok"), this);
  // Ok is the default button, so Enter in the spin box accepts the dialog.
  btnOk->setDefault(true);
  btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  btnCancelar->setToolTip(QStringLiteral("Cancela e fecha a janela"));
  botoes->addStretch(1);
  botoes->addWidget(btnOk);
  botoes->addWidget(btnCancelar);
  layout->addLayout(botoes);
  // A dialog no wider than its controls would have its title cut by the window manager.
  layout->addStrut(Largura_Para_Titulo(*this));
  // With SetFixedSize the dialog takes its layout's size hint, and the strut above keeps that hint
  // at least as wide as the title needs.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}
