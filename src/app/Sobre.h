#pragma once
// The about box `TfrmSobre` and the opening of the maker's web site, which the tray menu's item
// and the box's link share. User-interface thread only.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

// Opens Endereco (the installation's setting Update/Site_Fornecedor) in the desktop's browser with
// the desktop's "open" action; an empty address does nothing. False when nothing was opened.
bool Abre_Site_Fabricante(const std::string& Endereco);

class TfrmSobre : public QDialog {
 public:
  // Site: the maker's web address the link shows and opens (may be empty). Parent may be null.
  explicit TfrmSobre(const std::string& Site, QWidget* Parent = nullptr);

  // Click on the link label.
  void lblSiteClick();

  QLabel* lblSite = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  bool eventFilter(QObject* Alvo, QEvent* Evento) override;

 private:
  std::string FSite;
};
