// The main window's mail commands: "&Invia..." (the articles selected in the list, or
// the filter or review chosen in the tree) and "Invio Email multiplo..." (the stored
// e-mail entries ticked in their list), over the mail subsystem and the program's
// exports. The frame's panes answer what the mailing asks of them.
#pragma once
#include "app/program_review_export.h"
#include "mail/article_mail.h"
#include "mail/review_mail.h"

namespace cv {

class CMainFrame;
class MainPanes;

class FrameMail : public ArticleMailView {
 public:
  FrameMail(CMainFrame& frame, MainPanes& panes);

  // Binds the two commands to the frame.
  void Install();
  // The panes are going: the commands do nothing from now on.
  void Detach() { attached_ = false; }

  // ArticleMailView
  bool ArticlesChosen() override;
  std::vector<int> SelectedRows() override;
  ArticleForMail Article(int row, bool highlight, int number) override;
  std::optional<TreeFilterChoice> TreeFilter() override;

 private:
  CMainFrame& frame_;
  MainPanes& panes_;
  bool attached_ = true;
  ProgramReviewExport export_;
  ReviewMailer mailer_;
};

}  // namespace cv
