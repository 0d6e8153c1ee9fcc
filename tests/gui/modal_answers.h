// Answers the modal dialogs of a window test before they show, message boxes included
// (which the toolkit shows natively): each is answered with one result and its title
// is kept, so a test reads what the user would have read in the title bar.
#pragma once
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <vector>

namespace cv::test {

class ModalAnswers : public wxModalDialogHook {
 public:
  explicit ModalAnswers(int answer = wxID_OK) : answer_(answer) { Register(); }
  ~ModalAnswers() override { Unregister(); }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  const std::vector<wxString>& Titles() const { return titles_; }

 protected:
  int Enter(wxDialog* dialog) override {
    titles_.push_back(dialog->GetTitle());
    return answer_;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer_;
  std::vector<wxString> titles_;
};

}  // namespace cv::test
