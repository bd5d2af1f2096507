/*
 * Builds the about box: the window icon (or the style's computer icon when there is none), the
 * product name in bold, the version and description lines, a link label and an OK button that
 * accepts. The link label shows the Site given at construction. A left-button release on it is
 * caught by the dialog's event filter and opens that same address through Abre_Site_Fabricante.
 */
#include "app/Sobre.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

bool Abre_Site_Fabricante(const std::string& Endereco) {
  const QString texto = QString::fromStdString(Endereco).trimmed();
  if (texto.isEmpty()) return false;
  // fromUserInput turns an address typed without a scheme, such as a bare host name, into a full
  // URL.
  const QUrl url = QUrl::fromUserInput(texto);
  // openUrl is only tried for a valid URL, so an invalid address returns false without asking the
  // desktop.
  return url.isValid() && QDesktopServices::openUrl(url);
}

TfrmSobre::TfrmSobre(const std::string& Site, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FSite(Site) {
  setObjectName(QStringLiteral("frmSobre"));
  setWindowTitle(QStringLiteral("Sobre"));
  auto* layout = new QHBoxLayout(this);
  auto* logo = new QLabel(this);
  const QIcon icone = QApplication::windowIcon().isNull()
                          ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)
                          : QApplication::windowIcon();
  logo->setPixmap(icone.pixmap(64, 64));
  logo->setAlignment(Qt::AlignTop);
  layout->addWidget(logo);
  auto* textos = new QVBoxLayout;
  auto* nome = new QLabel(QStringLiteral("Bremfold - Tessovarin"), this);
  QFont negrito = nome->font();
  negrito.setBold(true);
  // The name is 1.4 times the label's default size, so 10 pt becomes 14 pt.
  negrito.setPointSizeF(negrito.pointSizeF() * 1.4);
  nome->setFont(negrito);
  textos->addWidget(nome);
  textos->addWidget(new QLabel(QString::fromUtf8("Versão 1.0"), this));
  textos->addWidget(
      new QLabel(QStringLiteral("Servidor de Eventos e Sincronismo para Sistemas da Bremfold"), this));
  lblSite = new QLabel(QString::fromStdString(Site), this);
  lblSite->setCursor(Qt::PointingHandCursor);
  lblSite->setToolTip(QStringLiteral("Ir para o site do fabricante"));
  QFont sublinhado = lblSite->font();
  sublinhado.setUnderline(true);
  lblSite->setFont(sublinhado);
  QPalette paleta = lblSite->palette();
  // A QLabel has no link colour of its own, so its text takes the palette's Link colour.
  paleta.setColor(QPalette::WindowText, paleta.color(QPalette::Link));
  lblSite->setPalette(paleta);
  // A QLabel has no clicked signal, so its clicks go through eventFilter below.
  lblSite->installEventFilter(this);
  textos->addWidget(lblSite);
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setDefault(true);
  textos->addWidget(btnOk, 0, Qt::AlignRight);
  layout->addLayout(textos);
  // The dialog takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmSobre::lblSiteClick() { Abre_Site_Fabricante(FSite); }

bool TfrmSobre::eventFilter(QObject* Alvo, QEvent* Evento) {
  if (Alvo == lblSite && Evento->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Evento)->button() == Qt::LeftButton) {
    lblSiteClick();
    // Returning true consumes the release, so the label does not also handle it.
    return true;
  }
  return QDialog::eventFilter(Alvo, Evento);
}
